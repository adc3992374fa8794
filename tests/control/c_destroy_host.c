/* A host written in C that destroys its control inside its own callbacks: in each kind of
 * event of a burn onto a simulated blank CD-R, delivered through the velmora_events table
 * and through the dispatch-id handler, in an Error raised by a Burn called inside
 * BurnProgress (one library call inside another), and in an Error raised by a query. The
 * call that was delivering the event must return at once, no callback may follow the
 * destroy, and the disc must be left closed (or, destroyed before the first block, blank),
 * as `velmora sim show` reads it. Run it under the sanitizers too: nothing of the freed
 * control may be touched.
 * usage: c_destroy_host FOLDER VELMORA (the velmora command); exit status 0 when all holds. */
#define _POSIX_C_SOURCE 200809L /* popen */
#include <stdio.h>
#include <string.h>

#include "velmora/velmora.h"

enum { CLOSING_SESSION = 1, FINISHED = 2, START_BURNING = 3, BURN_PROGRESS = 4, ERROR_EVENT = 5 };
enum delivery { BY_TABLE, BY_HANDLER };

static const char* const event_names[] = {"", "ClosingSession", "Finished", "StartBurning", "BurnProgress", "Error"};

/* What the host knows during a run. */
struct host {
    velmora_control* control;
    int32_t destroy_in;      /* the event (its dispatch id) in which the control is destroyed */
    enum delivery delivery;  /* and through which of the two deliveries */
    int second_burn;         /* call velmora_burn again inside the first BurnProgress */
    int second_burn_done;
    int32_t second_burn_status;
    int destroyed;
    int32_t error_number;    /* of the Error in which it was destroyed */
    int after_destroy;       /* callbacks that arrived after the destroy: must stay 0 */
    int progress_traced[2];
    char trace[512];         /* the events seen, for the report of a failure */
};

static void trace(struct host* h, const char* text) { strncat(h->trace, text, sizeof h->trace - strlen(h->trace) - 1); }

static void seen(struct host* h, int32_t dispid, enum delivery delivery, int32_t number) {
    char item[64];
    snprintf(item, sizeof item, " %s%s", dispid == ERROR_EVENT ? "Error" : event_names[dispid],
             delivery == BY_HANDLER ? "(id)" : "");
    if (dispid == ERROR_EVENT) snprintf(item + strlen(item), sizeof item - strlen(item), "=%d", (int)number);
    if (h->destroyed) {
        ++h->after_destroy;
        trace(h, " [after the destroy:");
        trace(h, item);
        trace(h, "]");
        return;
    }
    /* Only the first progress event of each delivery. */
    if (dispid != BURN_PROGRESS || !h->progress_traced[delivery]) trace(h, item);
    if (dispid == BURN_PROGRESS) h->progress_traced[delivery] = 1;
    if (h->second_burn && dispid == BURN_PROGRESS && !h->second_burn_done) {
        h->second_burn_done = 1;
        /* Refused with Error 17 while this burn runs: that Error arrives inside this call. */
        h->second_burn_status = velmora_burn(h->control, "E", 0);
        return;
    }
    if (dispid == h->destroy_in && delivery == h->delivery) {
        h->destroyed = 1;
        h->error_number = number;
        velmora_destroy(h->control);
    }
}

static void on_closing_session(void* context) { seen(context, CLOSING_SESSION, BY_TABLE, 0); }
static void on_finished(void* context) { seen(context, FINISHED, BY_TABLE, 0); }
static void on_start_burning(void* context) { seen(context, START_BURNING, BY_TABLE, 0); }
static void on_burn_progress(void* context, int16_t percent) { seen(context, BURN_PROGRESS, BY_TABLE, percent); }
static void on_error(void* context, int32_t number, const char* description) {
    (void)description;
    seen(context, ERROR_EVENT, BY_TABLE, number);
}
static void on_dispatch(void* context, int32_t dispid, const velmora_variant* args, int32_t count) {
    seen(context, dispid, BY_HANDLER, dispid == ERROR_EVENT && count > 0 ? args[0].long_value : 0);
}

static int failures;
#define CHECK(condition, what)                                                                 \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            fprintf(stderr, "FAIL %s: %s (%s:%d); events:%s\n", what, #condition, __FILE__, __LINE__, \
                    h.trace);                                                                  \
            ++failures;                                                                        \
        }                                                                                      \
    } while (0)

/* The disc as `velmora sim show` prints it. */
struct disc_state {
    char state[64];
    int closed_sessions;
    int tracks;
    int track_size; /* of track 1 */
};

static int show_disc(const char* velmora, const char* disc, struct disc_state* out) {
    char command[8400], line[512];
    FILE* shown;
    memset(out, 0, sizeof *out);
    out->track_size = -1;
    snprintf(command, sizeof command, "'%s' sim show '%s'", velmora, disc);
    shown = popen(command, "r");
    if (!shown) return 0;
    while (fgets(line, sizeof line, shown)) {
        int number, size;
        line[strcspn(line, "\n")] = '\0';
        if (strncmp(line, "state:", 6) == 0) snprintf(out->state, sizeof out->state, "%s", line + 6 + strspn(line + 6, " "));
        sscanf(line, "sessions: %d closed", &out->closed_sessions);
        if (sscanf(line, " track %d: session %*d, start %*d, size %d", &number, &size) == 2) {
            ++out->tracks;
            if (number == 1) out->track_size = size;
        }
    }
    return pclose(shown) == 0;
}

static velmora_control* new_control(struct host* h, const char* disc) {
    char source[4200];
    int32_t result = -1;
    velmora_events events;
    velmora_control* control = velmora_create();
    if (!control) return NULL;
    memset(&events, 0, sizeof events);
    events.context = h;
    events.closing_session = on_closing_session;
    events.finished = on_finished;
    events.start_burning = on_start_burning;
    events.burn_progress = on_burn_progress;
    events.error = on_error;
    velmora_set_events(control, &events);
    velmora_set_event_handler(control, on_dispatch, h);
    snprintf(source, sizeof source, "sim:%s", disc);
    if (velmora_attach_drive(control, 'E', source, NULL) != 0 || velmora_init(control, &result) != 0 || result != 0) {
        velmora_destroy(control);
        return NULL;
    }
    return control;
}

/* One burn, destroyed inside an event. */
struct burn_case {
    const char* name;
    int32_t destroy_in;
    enum delivery delivery;
    const char* faults;  /* of the simulated recorder */
    int second_burn;
    int32_t error;       /* the Error's number, when destroyed in one */
    const char* state;   /* the disc afterwards, as sim show names it */
    int closed_sessions;
    int written;         /* -1 nothing, 0 part of the file (the burn stopped), 1 all of it */
};

static const struct burn_case burn_cases[] = {
    {"StartBurning", START_BURNING, BY_TABLE, NULL, 0, 0, "blank", 0, -1},
    {"StartBurning by id", START_BURNING, BY_HANDLER, NULL, 0, 0, "blank", 0, -1},
    {"first BurnProgress", BURN_PROGRESS, BY_TABLE, NULL, 0, 0, "appendable", 1, 0},
    {"first BurnProgress by id", BURN_PROGRESS, BY_HANDLER, NULL, 0, 0, "appendable", 1, 0},
    {"ClosingSession", CLOSING_SESSION, BY_TABLE, NULL, 0, 0, "appendable", 1, 1},
    {"ClosingSession by id", CLOSING_SESSION, BY_HANDLER, NULL, 0, 0, "appendable", 1, 1},
    {"Finished", FINISHED, BY_TABLE, NULL, 0, 0, "appendable", 1, 1},
    {"Finished by id", FINISHED, BY_HANDLER, NULL, 0, 0, "appendable", 1, 1},
    /* The drive refuses SET CD SPEED: Error 18 comes before the first block, and the burn would go on. */
    {"Error of a refused speed", ERROR_EVENT, BY_TABLE, "refuse:op=BB", 0, 18, "blank", 0, -1},
    {"Error of a refused speed by id", ERROR_EVENT, BY_HANDLER, "refuse:op=BB", 0, 18, "blank", 0, -1},
    /* Error 17 raised inside velmora_burn, itself called inside velmora_run's BurnProgress. */
    {"Error of a second Burn inside BurnProgress", ERROR_EVENT, BY_TABLE, NULL, 1, 17, "appendable", 1, 0},
    {"Error of a second Burn inside BurnProgress by id", ERROR_EVENT, BY_HANDLER, NULL, 1, 17, "appendable", 1, 0},
};

static void burn_and_destroy(const struct burn_case* c, int index, const char* folder, const char* velmora,
                             const char* song, int file_blocks) {
    char disc[4096];
    struct host h;
    struct disc_state after;
    int16_t added = 0;
    int16_t ran;
    memset(&h, 0, sizeof h);
    h.destroy_in = c->destroy_in;
    h.delivery = c->delivery;
    h.second_burn = c->second_burn;
    snprintf(disc, sizeof disc, "%s/destroy-%d.disc", folder, index);
    {
        char state[4200];
        snprintf(state, sizeof state, "%s.json", disc);
        remove(disc);
        remove(state);
    }
    {
        velmora_control* maker = velmora_create();
        CHECK(maker && velmora_sim_create_disc(maker, disc, "cd-r", c->faults) == 0, c->name);
        velmora_destroy(maker);
    }
    h.control = new_control(&h, disc);
    CHECK(h.control != NULL, c->name);
    if (!h.control) return;
    CHECK(velmora_file_add(h.control, song, &added) == 0 && added == -1, c->name);
    CHECK(velmora_burn(h.control, "E", 0) == 0, c->name);

    /* The limit only ends a run that would otherwise not stop; it is no measure of anything. */
    ran = velmora_run(h.control, 300000);
    CHECK(h.destroyed, c->name);
    if (!h.destroyed) {
        velmora_destroy(h.control);
        return;
    }
    CHECK(ran == 0, c->name);
    CHECK(h.after_destroy == 0, c->name);
    if (c->destroy_in == ERROR_EVENT) CHECK(h.error_number == c->error, c->name);
    if (c->second_burn) CHECK(h.second_burn_done && h.second_burn_status == 0, c->name);

    CHECK(show_disc(velmora, disc, &after), c->name);
    CHECK(strcmp(after.state, c->state) == 0, c->name);
    CHECK(after.closed_sessions == c->closed_sessions, c->name);
    if (c->written < 0) CHECK(after.tracks == 0, c->name);
    if (c->written == 0) CHECK(after.tracks == 1 && after.track_size < file_blocks, c->name);
    if (c->written > 0) CHECK(after.tracks == 1 && after.track_size > file_blocks, c->name);
    printf("%-50s destroyed; disc %s, %d closed session(s), track 1 %d blocks; events:%s\n", c->name, after.state,
           after.closed_sessions, after.track_size, h.trace);
}

/* An Error raised by a query, outside a burn: the query's own status and result, then nothing. */
static void query_and_destroy(enum delivery delivery, int by_invoke, const char* folder) {
    char disc[4096];
    struct host h;
    const char* name = by_invoke ? (delivery == BY_TABLE ? "GetCdsXVal(0) by invoke" : "GetCdsXVal(0) by invoke, by id")
                                 : (delivery == BY_TABLE ? "GetCdsXVal(0)" : "GetCdsXVal(0) by id");
    memset(&h, 0, sizeof h);
    h.destroy_in = ERROR_EVENT;
    h.delivery = delivery;
    snprintf(disc, sizeof disc, "%s/query.disc", folder);
    {
        velmora_control* maker = velmora_create();
        CHECK(maker && velmora_sim_create_disc(maker, disc, "cd-r", NULL) == 0, name);
        velmora_destroy(maker);
    }
    h.control = new_control(&h, disc);
    CHECK(h.control != NULL, name);
    if (!h.control) return;
    if (by_invoke) {
        velmora_variant index, value;
        memset(&index, 0, sizeof index);
        index.type = VELMORA_VT_LONG;
        index.long_value = 0;
        CHECK(velmora_invoke(h.control, 0x60030018, &index, 1, &value) == 0, name);
        CHECK(value.type == VELMORA_VT_STRING && value.string && strcmp(value.string, "9") == 0, name);
        velmora_variant_clear(&value);
    } else {
        char* entry = NULL;
        CHECK(velmora_get_cds_x_val(h.control, 0, &entry) == 0 && entry && strcmp(entry, "9") == 0, name);
        velmora_free(entry);
    }
    CHECK(h.destroyed && h.error_number == 9 && h.after_destroy == 0, name);
    if (!h.destroyed) velmora_destroy(h.control);
    printf("%-50s destroyed; events:%s\n", name, h.trace);
}

int main(int argc, char** argv) {
    char song[4096];
    const int song_bytes = 9 * 1024 * 1024;
    size_t i;
    FILE* f;
    if (argc != 3) return 2;
    snprintf(song, sizeof song, "%s/destroy-song.mp3", argv[1]);
    f = fopen(song, "wb");
    if (!f) return 2;
    for (i = 0; i < (size_t)song_bytes; ++i) fputc((int)(i * 7 % 251), f);
    fclose(f);

    for (i = 0; i < sizeof burn_cases / sizeof burn_cases[0]; ++i)
        burn_and_destroy(&burn_cases[i], (int)i, argv[1], argv[2], song, song_bytes / 2048);
    query_and_destroy(BY_TABLE, 0, argv[1]);
    query_and_destroy(BY_HANDLER, 0, argv[1]);
    query_and_destroy(BY_TABLE, 1, argv[1]);
    query_and_destroy(BY_HANDLER, 1, argv[1]);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
