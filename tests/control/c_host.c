/* A host written in C: the header compiles as C and the library links and runs
 * from C. It attaches a simulated blank CD-R at E, lists the writers, reads one
 * entry by dispatch id and checks the Error event of an index outside the list.
 * usage: c_host FOLDER (for the disc files); exit status 0 when all holds. */
#include <stdio.h>
#include <string.h>

#include "velmora/velmora.h"

static int errors_seen;
static int32_t last_error;

static void on_error(void* context, int32_t number, const char* description) {
    (void)context;
    ++errors_seen;
    last_error = number;
    printf("Error %d: %s\n", (int)number, description);
}

#define CHECK(condition)                                              \
    do {                                                              \
        if (!(condition)) {                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                 \
        }                                                             \
    } while (0)

int main(int argc, char** argv) {
    char disc[4096];
    char assigned = 0;
    int32_t result = -1;
    char* entry = NULL;
    velmora_events events;
    velmora_variant index, value;
    velmora_control* control;

    if (argc != 2) return 2;
    snprintf(disc, sizeof disc, "%s/c_host.disc", argv[1]);
    control = velmora_create();
    CHECK(control != NULL);
    memset(&events, 0, sizeof events);
    events.error = on_error;
    velmora_set_events(control, &events);

    CHECK(velmora_sim_create_disc(control, disc, "cd-r", NULL) == 0);
    {
        char source[4200];
        snprintf(source, sizeof source, "sim:%s", disc);
        CHECK(velmora_attach_drive(control, 'E', source, &assigned) == 0 && assigned == 'E');
    }
    CHECK(velmora_init(control, &result) == 0 && result == 0);
    CHECK(velmora_get_cds_x(control, &result) == 0 && result >= 1);

    memset(&index, 0, sizeof index);
    index.type = VELMORA_VT_LONG;
    index.long_value = 1;
    CHECK(velmora_invoke(control, 0x60030018, &index, 1, &value) == 0); /* GetCdsXVal */
    CHECK(value.type == VELMORA_VT_STRING && value.string != NULL);
    printf("first writer: %s\n", value.string);
    velmora_variant_clear(&value);

    CHECK(velmora_get_cds_x_val(control, 0, &entry) == 0 && strcmp(entry, "9") == 0);
    velmora_free(entry);
    CHECK(errors_seen == 1 && last_error == 9);

    CHECK(velmora_files_count(NULL, &result) == 91);
    velmora_destroy(control);
    return 0;
}
