/*
 * libvelmora: the Velmora control for hosts in any language.
 *
 * A control burns a list of files to a CD-R or CD-RW as an ISO 9660 data disc
 * and answers questions about drives and discs. This interface offers one
 * function per member of the control's automation interface, the events as
 * callbacks, every member by its dispatch id, and the control's event loop.
 *
 * Conventions
 *  - Every function that can fail returns an int32_t status: 0 when the call
 *    worked, otherwise the failure number (5 invalid argument, 6 overflow,
 *    9 subscript out of range, 13 type mismatch, 53 file not found, 91 object
 *    not set, 438 no such member, 450 wrong number of arguments, ...). The
 *    text of the last failure is velmora_last_error_message().
 *  - Members that report their own failures (Init, GetCds, GetCdsX, GetCdsXVal,
 *    GetSpeeds, GetSpeedsX, GetSpeedsXVal) do so as the control does: an Error
 *    event and the failure number as their result; their status is then 0.
 *  - Member results are written through the last pointer argument; a NULL
 *    pointer discards the result.
 *  - Boolean values are int16_t in the automation form: True = -1, False = 0.
 *    Arguments accept any non-zero value as True.
 *  - Strings are NUL-terminated byte strings (file names pass through as they
 *    are; UTF-8 is fine). A NULL string argument is the empty string. Strings
 *    the library returns belong to the caller and are released with
 *    velmora_free() (one string) or velmora_free_strings() (an array).
 *  - Drive arguments are drive letter strings: only the first character
 *    counts, so "E", "E:", "E:\\" and a whole entry of the drive list all name
 *    drive E.
 *  - No C++ exception crosses this interface. A control is used from one
 *    thread, the one that runs its event loop; callbacks arrive on it.
 *
 * Drives
 *  The drives are the machine's CD/DVD devices (/dev/sr0 is D, /dev/sr1 is E,
 *  and so on) and simulated recorders. Simulated recorders are attached to
 *  letters either with velmora_attach_drive() or, before the first drive
 *  command of the process, with the environment variable VELMORA_DRIVES:
 *      VELMORA_DRIVES="E=sim:/tmp/blank.disc;F=sim:/tmp/reader.disc"
 *  A simulated disc is a file made with velmora_sim_create_disc() or with
 *  "velmora sim new DISC". All controls of a process share one set of drives.
 */
#ifndef VELMORA_VELMORA_H
#define VELMORA_VELMORA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VELMORA_API __attribute__((visibility("default")))
#else
#define VELMORA_API
#endif

typedef struct velmora_control velmora_control;
typedef struct velmora_collection velmora_collection;

/* ---- Values of the automation interface ---- */

enum velmora_vartype {
    VELMORA_VT_EMPTY = 0,
    VELMORA_VT_INTEGER = 2,        /* integer: signed 16-bit */
    VELMORA_VT_LONG = 3,           /* long_value: signed 32-bit */
    VELMORA_VT_STRING = 8,         /* string */
    VELMORA_VT_COLLECTION = 9,     /* collection, passed by reference */
    VELMORA_VT_BOOLEAN = 11,       /* boolean: -1 True, 0 False */
    VELMORA_VT_VARIANT = 12,       /* (declared type only) any of these */
    VELMORA_VT_STRING_ARRAY = 0x2008 /* strings, string_count */
};

typedef struct velmora_variant {
    int32_t type; /* a velmora_vartype; only the field it names is read */
    int16_t boolean;
    int16_t integer;
    int32_t long_value;
    char* string;
    char** strings;
    int32_t string_count;
    velmora_collection* collection;
} velmora_variant;

/* Releases what the library put into a variant it returned and makes it empty.
 * Only for variants the library filled (results and collection items). */
VELMORA_API void velmora_variant_clear(velmora_variant* value);
VELMORA_API void velmora_free(void* string);
VELMORA_API void velmora_free_strings(char** strings, int32_t count);

/* ---- Collections: 1-based lists of values, as the host passes to GetCds and GetSpeeds ---- */

VELMORA_API velmora_collection* velmora_collection_new(void);
VELMORA_API void velmora_collection_free(velmora_collection* collection);
VELMORA_API int32_t velmora_collection_count(const velmora_collection* collection);
/* Copies item `index` (1 to count) into `item`; release it with velmora_variant_clear(). Status 9 outside. */
VELMORA_API int32_t velmora_collection_item(const velmora_collection* collection, int32_t index,
                                            velmora_variant* item);
/* Appends a copy of `item` (not a collection). */
VELMORA_API int32_t velmora_collection_add(velmora_collection* collection, const velmora_variant* item);
VELMORA_API void velmora_collection_clear(velmora_collection* collection);

/* ---- A control with its own event loop ---- */

/* NULL only when memory runs out. */
VELMORA_API velmora_control* velmora_create(void);
/* Frees the control; the handle must not be used again (nor destroyed twice), inside a callback
 * or after it. A host may call it inside any of the control's callbacks, whichever event and
 * whichever way it is delivered; then:
 *  - no further callback is made, not even the rest of the event being delivered (the dispatch-id
 *    handler of an event whose velmora_events callback destroyed the control is not called);
 *  - a burn that runs stops as velmora_cancel() stops it: the rest is not sent and the track and
 *    session are closed with what was (destroyed before the first block, nothing is written, and
 *    in ClosingSession or Finished the burn is complete); a burn that is armed is called off;
 *  - the library call that was delivering the event returns as soon as the work in hand is done
 *    (the stopped burn's closing), and the outermost library call running on the control frees
 *    it as it returns. velmora_run() returns 0 (no further task of the loop runs);
 *    velmora_process_pending() the number of tasks that ran; any other function its status and
 *    results as the member ended, written through its pointers as usual. */
VELMORA_API void velmora_destroy(velmora_control* control);

/* Number and text of the last failure of a call on this control; 0 and "" after a call that worked.
 * The text stays valid until the next call on the control or its velmora_destroy(). */
VELMORA_API int32_t velmora_last_error_number(const velmora_control* control);
VELMORA_API const char* velmora_last_error_message(const velmora_control* control);

/* ---- Events (__cVelmora) ---- */

typedef struct velmora_events {
    void* context; /* passed to every callback */
    void (*closing_session)(void* context);
    void (*finished)(void* context);
    void (*start_burning)(void* context);
    void (*burn_progress)(void* context, int16_t nPercent);
    /* ErrDescription is valid during the call only. */
    void (*error)(void* context, int32_t ErrNum, const char* ErrDescription);
} velmora_events;

/* Copies the callbacks; NULL members (or a NULL `events`) are not called. */
VELMORA_API void velmora_set_events(velmora_control* control, const velmora_events* events);

/* Every event also by its dispatch id (1 ClosingSession, 2 Finished, 3 StartBurning,
 * 4 BurnProgress, 5 Error) with its arguments as variants, valid during the call only. */
typedef void (*velmora_event_handler)(void* context, int32_t dispid, const velmora_variant* args, int32_t count);
VELMORA_API void velmora_set_event_handler(velmora_control* control, velmora_event_handler handler, void* context);

/* ---- Members of _cVelmora ---- */

/* Write-only properties. EjectAfterWrite needs Init first; so do the identifiers. */
VELMORA_API int32_t velmora_set_eject_after_write(velmora_control* control, int16_t value);
VELMORA_API int32_t velmora_set_volume_id(velmora_control* control, const char* value);
VELMORA_API int32_t velmora_set_system_id(velmora_control* control, const char* value);
VELMORA_API int32_t velmora_set_app_id(velmora_control* control, const char* value);
VELMORA_API int32_t velmora_set_publisher_id(velmora_control* control, const char* value);

VELMORA_API int32_t velmora_init(velmora_control* control, int32_t* result);
VELMORA_API int32_t velmora_deinit(velmora_control* control, int32_t* result);

VELMORA_API int32_t velmora_file_remove(velmora_control* control, const char* sFileName, int16_t* result);
VELMORA_API int32_t velmora_file_add(velmora_control* control, const char* sFileName, int16_t* result);
/* The names in the disc's root directory, in the order they were added; release with velmora_free_strings(). */
VELMORA_API int32_t velmora_files_get(velmora_control* control, char*** names, int32_t* count);
VELMORA_API int32_t velmora_files_count(velmora_control* control, int32_t* result);

VELMORA_API int32_t velmora_cancel(velmora_control* control);
VELMORA_API int32_t velmora_burn(velmora_control* control, const char* sDrvID, int32_t lSpeed);

VELMORA_API int32_t velmora_is_drive_ready(velmora_control* control, const char* sDrvID, int16_t* result);
VELMORA_API int32_t velmora_is_empty_media(velmora_control* control, const char* sDrvID, int16_t* result);
VELMORA_API int32_t velmora_is_cdr_writer(velmora_control* control, const char* sDrvID, int16_t* result);
VELMORA_API int32_t velmora_disk_size(velmora_control* control, const char* sDrvID, int32_t* result);
VELMORA_API int32_t velmora_disk_capacity(velmora_control* control, const char* sDrvID, int32_t* result);
VELMORA_API int32_t velmora_get_speeds(velmora_control* control, const char* sDrvID, velmora_collection* cSpeeds,
                                       int32_t* result);
VELMORA_API int32_t velmora_get_speeds_x(velmora_control* control, const char* sDrvID, int32_t* result);
VELMORA_API int32_t velmora_get_speeds_x_val(velmora_control* control, int32_t lSpeedIndex, int32_t* result);
VELMORA_API int32_t velmora_get_cds_x(velmora_control* control, int32_t* result);
/* The entry, or the failure number as text; release with velmora_free(). */
VELMORA_API int32_t velmora_get_cds_x_val(velmora_control* control, int32_t lCDIndex, char** result);
VELMORA_API int32_t velmora_get_cds(velmora_control* control, velmora_collection* cCds, int32_t* result);
VELMORA_API int32_t velmora_is_drive_opened(velmora_control* control, const char* sDrvID, int16_t* result);
VELMORA_API int32_t velmora_close_drive(velmora_control* control, const char* sDrvID, int32_t* result);
VELMORA_API int32_t velmora_open_drive(velmora_control* control, const char* sDrvID, int32_t* result);
/* Closes the session a burn that did not finish left open (for good when bFinalize is -1):
 * 0 closed, 1 not, and velmora_last_burn_problem says why. */
VELMORA_API int32_t velmora_close_session(velmora_control* control, const char* sDrvID, int16_t bFinalize,
                                          int32_t* result);
/* Why the last burn or close did not succeed, naming the drive or file; "" after a success.
 * Release with velmora_free(). */
VELMORA_API int32_t velmora_last_burn_problem(velmora_control* control, char** result);
/* Why the last velmora_file_add answered 0, naming the file; "" after one that added it.
 * Release with velmora_free(). */
VELMORA_API int32_t velmora_last_file_problem(velmora_control* control, char** result);
/* Whether the burns that follow also record Joliet names, and player-safe primary names
 * (which imply Joliet); -1 on, 0 off (the default). */
VELMORA_API int32_t velmora_set_joliet(velmora_control* control, int16_t value);
VELMORA_API int32_t velmora_set_player_safe(velmora_control* control, int16_t value);
/* -1 while a burn is armed or runs; each call first runs what is pending for the control
 * (its timer's tick, the burn's events), for a host that polls instead of running the loop. */
VELMORA_API int32_t velmora_busy(velmora_control* control, int16_t* result);
/* Whether a burn onto an appendable disc lists the files of its last session again in the new
 * session, where they are recorded (-1), or the new files alone (0, the default). */
VELMORA_API int32_t velmora_set_keep_earlier_sessions(velmora_control* control, int16_t value);
/* A local folder with its whole tree as a directory of the disc folder sDiscDir ("\\" the root,
 * "\\Music\\", made when missing), and a local file into a disc folder under its own name:
 * -1 added, 0 not (no such folder or file, the place taken, or the list being burnt). */
VELMORA_API int32_t velmora_folder_add(velmora_control* control, const char* sLocalFolder, const char* sDiscDir,
                                       int16_t* result);
VELMORA_API int32_t velmora_file_add_at(velmora_control* control, const char* sLocalFile, const char* sDiscDir,
                                        int16_t* result);

/* ---- One file list onto several drives at once ---- */

/* What a drive's callback tells, with the drive's letter in each. */
enum velmora_duplicate_event_kind {
    VELMORA_DUP_PLANNED = 0,       /* the drive and its disc were read */
    VELMORA_DUP_LEFT_OUT = 1,      /* its plan refused; `text` says why */
    VELMORA_DUP_START_WRITING = 2,
    VELMORA_DUP_PROGRESS = 3,      /* `percent` */
    VELMORA_DUP_CLOSING = 4,
    VELMORA_DUP_FINISHED = 5,
    VELMORA_DUP_ERROR = 6,         /* a problem the drive's burn goes on after: `number`, `text` */
    VELMORA_DUP_FAILED = 7         /* the drive's burn ended without success: `text` says why */
};

typedef struct velmora_duplicate_events {
    void* context;
    /* Called on the drives' threads, one call at a time; `drive` and `text` are valid during the
     * call only. velmora_duplicate_cancel() may be called from it; velmora_destroy() may not. */
    void (*event)(void* context, const char* drive, int32_t kind, int16_t percent, int32_t number, const char* text);
} velmora_duplicate_events;

typedef struct velmora_duplicate_options {
    int16_t test_mode;     /* -1: the drives go through the motions and record nothing */
    int16_t close_disc;    /* -1: no further session */
    int16_t joliet;        /* -1: Joliet names too */
    int16_t verify;        /* -1: each disc is read back and compared */
    int16_t eject;         /* -1: each disc is ejected after its burn */
    int16_t skip_unready;  /* -1: drives whose plan refuses are left out; 0: then nothing is written */
    int32_t speed;         /* kB/s; 65535 asks each drive for its highest */
} velmora_duplicate_options;

enum velmora_duplicate_result_kind {
    VELMORA_DUP_SUCCEEDED = 0, VELMORA_DUP_FAILED_BURN = 1, VELMORA_DUP_NOT_BURNT = 2, VELMORA_DUP_STOPPED = 3
};

typedef struct velmora_duplicate_result {
    int32_t result;        /* velmora_duplicate_result_kind */
    int32_t start_block;   /* where its session's track starts */
    int32_t blocks;        /* blocks of its session */
    int32_t verified;      /* -1 read back as written, 0 it differs, 1 not read back */
    int64_t own_read_bytes; /* bytes it read itself, having fallen behind the shared reads */
    char* problem;         /* why it did not succeed, naming the drive; release with velmora_free() */
} velmora_duplicate_result;

/* Burns `files` (file_count paths) onto every drive of `drives` (drive_count letters) at once,
 * reading each file once for all of them, with the control's identifiers; the control's own file
 * list is not used. Every drive's disc is checked before anything is written. Returns when every
 * drive ended; `results` (drive_count entries, in the order of `drives`) tells how each did, and
 * *all_succeeded is -1 only when every drive succeeded. A run refused before anything was written
 * (a drive not ready without skip_unready, no drive ready, a file that cannot be added) returns 0
 * with *all_succeeded 0, every result VELMORA_DUP_NOT_BURNT and `refusal` (when not NULL) set to
 * why; release it with velmora_free(). A NULL `options` takes the defaults (eject, highest speed). */
VELMORA_API int32_t velmora_duplicate(velmora_control* control, const char* const* drives, int32_t drive_count,
                                      const char* const* files, int32_t file_count,
                                      const velmora_duplicate_options* options,
                                      const velmora_duplicate_events* events, velmora_duplicate_result* results,
                                      int16_t* all_succeeded, char** refusal);
/* Stops every drive of the running velmora_duplicate, each as velmora_cancel() stops a burn; from
 * a callback or another thread. Nothing when none runs. */
VELMORA_API int32_t velmora_duplicate_cancel(velmora_control* control);
/* Blanks the CD-RW in the drive (the whole disc when bFull is -1, else the minimal blank, which
 * takes seconds): BurnProgress follows the drive's progress, then Finished, or Error with the
 * reason (4 no CD-RW, 25 the drive refused or did not finish), which velmora_last_burn_problem
 * also gives. Like a burn, it runs on while the loop runs. */
VELMORA_API int32_t velmora_blank(velmora_control* control, const char* sDrvID, int16_t bFull);

/* ---- Any member by its dispatch id ---- */

/* `args` in declared order (count of them); a collection argument is changed in place.
 * `result` receives the member's result (empty for properties); release it with velmora_variant_clear(). */
VELMORA_API int32_t velmora_invoke(velmora_control* control, int32_t dispid, const velmora_variant* args,
                                   int32_t count, velmora_variant* result);

enum velmora_interface { VELMORA_IF_CONTROL = 0, VELMORA_IF_EVENTS = 1 };
enum velmora_member_kind { VELMORA_KIND_PROPERTY_PUT = 0, VELMORA_KIND_METHOD = 1, VELMORA_KIND_EVENT = 2 };

typedef struct velmora_arg_info {
    const char* name;
    int32_t type;   /* velmora_vartype */
    int32_t by_ref; /* 1: in/out */
} velmora_arg_info;

typedef struct velmora_dispatch_info {
    int32_t dispid;
    int32_t interface_id; /* velmora_interface */
    const char* member;
    int32_t kind;         /* velmora_member_kind */
    int32_t result_type;  /* velmora_vartype; VELMORA_VT_EMPTY: none */
    int32_t arg_count;
    const velmora_arg_info* args;
} velmora_dispatch_info;

/* Every dispatch id of _cVelmora (in slot order) and of __cVelmora; static, never freed. */
VELMORA_API const velmora_dispatch_info* velmora_dispatch_table(int32_t* count);

/* ---- The control on the host's form ---- */

/* The control stays 512 by 512 (in the host's unit) whatever size is asked for. */
VELMORA_API int32_t velmora_resize(velmora_control* control, int32_t width, int32_t height);
VELMORA_API int32_t velmora_width(const velmora_control* control);
VELMORA_API int32_t velmora_height(const velmora_control* control);

/* ---- The event loop ---- */

/* Runs what is due now; returns how many tasks ran. */
VELMORA_API int32_t velmora_process_pending(velmora_control* control);
/* Runs tasks as they fall due until none is left or `timeout_ms` (negative: no limit) has passed.
 * Returns -1 when the loop ran empty, 0 on the time limit or when a callback destroyed the control
 * (see velmora_destroy; the handle is then gone). */
VELMORA_API int16_t velmora_run(velmora_control* control, int32_t timeout_ms);
/* -1 when the control asked its host to unload it (Init found no interface). */
VELMORA_API int16_t velmora_unload_requested(const velmora_control* control);

/* ---- Drives ---- */

/* Attaches `source` ("sim:DISC" or a device path) to `letter` ('A'-'Z'; 0: the letter it already has,
 * else the first free one from D). The letter used is written to *assigned when not NULL. */
VELMORA_API int32_t velmora_attach_drive(velmora_control* control, char letter, const char* source, char* assigned);
VELMORA_API int32_t velmora_detach_drive(velmora_control* control, char letter);
/* Makes a simulated disc at `path` (and `path`.json): `kind` is "cd-r" (blank 80-minute), "cd-rw",
 * "dvd" or "none" (an empty drive); `faults` (NULL or "") are fault rules stored with the disc,
 * as "velmora sim new --fault" takes them, separated by ';'. */
VELMORA_API int32_t velmora_sim_create_disc(velmora_control* control, const char* path, const char* kind,
                                            const char* faults);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_VELMORA_H */
