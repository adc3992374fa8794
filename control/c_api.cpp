// The C interface: one function per member of the control, invoke by dispatch
// id, the event loop and the drives. Every body runs inside `guarded`, so no
// C++ exception leaves the library.
#include <cctype>
#include <new>

#include "control/c_api_support.h"
#include "transport/cdrom.h"
#include "transport/platform/device_table.h"

using namespace velmora::control;
using namespace velmora::control::capi;
namespace platform = velmora::transport::platform;

namespace {

// Translates C calls into calls on the cVelmora inside the handle. Strings enter through text,
// which turns null into an empty string, and answers leave through put or as copies that the
// caller releases. The return value says whether the call itself failed; what the member answered
// goes to the result pointer, which may be null. Creating, destroying, setting callbacks and
// reading the last error or the size stay outside guarded and leave the last error as it is.
// Attached drives belong to the shared transport, not to one control.
constexpr const char* kSource = "velmora C interface";

platform::DriveSource driveSource(const std::string& text) {
    // An empty optional means the text could not be parsed. The raise is a C++ exception, so this
    // is called only inside a guarded body.
    std::optional<platform::DriveSource> source = platform::parseDriveSource(text);
    if (!source)
        velmora::raise(velmora::kInvalidArgument, kSource,
                       "'" + text + "' is neither a device path nor sim:DISC (a simulated disc's data file)");
    return *source;
}

}  // namespace

extern "C" {

velmora_control* velmora_create(void) {
    try {
        // The kinds of drive are registered before a control exists, so the first attach can
        // already use them.
        registerDriveKinds();
        return new velmora_control;
    } catch (...) {
        // Without a handle there is no place for a last error, so null is the only sign of a
        // failure.
        return nullptr;
    }
}

// Inside a library call (from a callback) the control is only let go of: no further
// callback, its burn stops and closes the disc, its loop is emptied so that velmora_run
// returns; the outermost call frees it (CallScope).
void velmora_destroy(velmora_control* control) {
    if (!control) return;
    if (control->callDepth == 0) {
        // Members are destroyed in reverse order: the cVelmora goes first, and its destructor
        // stops a running job while the sink, host and loop it refers to still exist.
        delete control;
        return;
    }
    // A second destroy from the same or another nested callback changes nothing; the outermost
    // CallScope deletes the control once.
    if (control->destroyed) return;
    control->destroyed = true;
    // The sink is dropped before abandon, so that stopping the burn calls nothing of the host's.
    // The loop is cleared last, after abandon has waited for the job's thread.
    control->sink.drop();
    control->control.abandon();
    control->loop.clear();
}

int32_t velmora_last_error_number(const velmora_control* c) { return c ? c->lastNumber : velmora::kObjectNotSet; }
// The text belongs to the control and the next guarded call clears it, so a host that needs it
// longer must copy it first.
const char* velmora_last_error_message(const velmora_control* c) { return c ? c->lastMessage.c_str() : ""; }

void velmora_set_events(velmora_control* c, const velmora_events* events) {
    // The structure is copied, so the host need not keep its own; null removes all callbacks set
    // here.
    if (c) c->sink.setEvents(events);
}

void velmora_set_event_handler(velmora_control* c, velmora_event_handler handler, void* context) {
    // Only the context pointer is kept: what it points to must outlive the handler's use.
    if (c) c->sink.setHandler(handler, context);
}

// ---- properties ----

int32_t velmora_set_eject_after_write(velmora_control* c, int16_t value) {
    // Anything but 0 is true, so both -1 and 1 switch it on. Fails with kObjectNotSet until Init
    // has made the writer.
    return guarded(c, [&] { c->control.EjectAfterWrite(value != 0); });
}
int32_t velmora_set_volume_id(velmora_control* c, const char* value) {
    // This and the next three identifiers need the builder that Init makes, and fail with
    // kCannotPerform while a burn is still building its image from the list. Once writing has
    // started they can be set again.
    return guarded(c, [&] { c->control.VolumeID(text(value)); });
}
int32_t velmora_set_system_id(velmora_control* c, const char* value) {
    return guarded(c, [&] { c->control.SystemID(text(value)); });
}
int32_t velmora_set_app_id(velmora_control* c, const char* value) {
    return guarded(c, [&] { c->control.AppID(text(value)); });
}
int32_t velmora_set_publisher_id(velmora_control* c, const char* value) {
    return guarded(c, [&] { c->control.PublisherID(text(value)); });
}

// ---- start, file list, burn ----

int32_t velmora_init(velmora_control* c, int32_t* result) {
    // Two answers: Init catches its own failures, raises an Error event and returns the number, so
    // the status can be 0 while result holds a failure.
    return guarded(c, [&] { put(result, c->control.Init()); });
}
int32_t velmora_deinit(velmora_control* c, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.DeInit()); });
}
int32_t velmora_file_remove(velmora_control* c, const char* sFileName, int16_t* result) {
    // Before Init this fails with kObjectNotSet; while a burn builds its image the status is 0 and
    // the result false.
    return guarded(c, [&] { put(result, automationBoolean(c->control.FileRemove(text(sFileName)))); });
}
int32_t velmora_file_add(velmora_control* c, const char* sFileName, int16_t* result) {
    // Unlike FileRemove, FileAdd turns even a missing Init into a false result with status 0;
    // velmora_last_file_problem then gives the reason.
    return guarded(c, [&] { put(result, automationBoolean(c->control.FileAdd(text(sFileName)))); });
}

int32_t velmora_files_get(velmora_control* c, char*** names, int32_t* count) {
    return guarded(c, [&] {
        velmora_variant files{};
        toC(Variant(c->control.FilesGet()), &files);
        if (names) {
            *names = files.strings;
            // The array now belongs to the caller; without this the clear below would free the
            // strings just handed over.
            files.strings = nullptr;
        }
        // Written even when names is null, so a host can ask for the number alone; the clear then
        // releases the unused array.
        put(count, files.string_count);
        velmora_variant_clear(&files);
    });
}

int32_t velmora_files_count(velmora_control* c, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.FilesCount()); });
}
int32_t velmora_cancel(velmora_control* c) {
    return guarded(c, [&] { (void)c->control.Cancel(); });
}
int32_t velmora_burn(velmora_control* c, const char* sDrvID, int32_t lSpeed) {
    // What Burn returns is dropped: status 0 means only that the call threw nothing, not that a
    // disc was written.
    return guarded(c, [&] { (void)c->control.Burn(text(sDrvID), lSpeed); });
}

// ---- drives and discs ----

int32_t velmora_is_drive_ready(velmora_control* c, const char* sDrvID, int16_t* result) {
    // True is -1 here, as in every int16_t result made by automationBoolean, so a host should test
    // for non-zero rather than for 1.
    return guarded(c, [&] { put(result, automationBoolean(c->control.IsDriveReady(text(sDrvID)))); });
}
int32_t velmora_is_empty_media(velmora_control* c, const char* sDrvID, int16_t* result) {
    return guarded(c, [&] { put(result, automationBoolean(c->control.IsEmptyMedia(text(sDrvID)))); });
}
int32_t velmora_is_cdr_writer(velmora_control* c, const char* sDrvID, int16_t* result) {
    return guarded(c, [&] { put(result, automationBoolean(c->control.IsCDRWriter(text(sDrvID)))); });
}
int32_t velmora_disk_size(velmora_control* c, const char* sDrvID, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.DiskSize(text(sDrvID))); });
}
int32_t velmora_disk_capacity(velmora_control* c, const char* sDrvID, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.DiskCapacity(text(sDrvID))); });
}

int32_t velmora_get_speeds(velmora_control* c, const char* sDrvID, velmora_collection* cSpeeds, int32_t* result) {
    return guarded(c, [&] {
        // Checked before the drive is asked, since the speeds would have nowhere to go. A null
        // control gives the same number.
        if (!cSpeeds) velmora::raise(velmora::kObjectNotSet, "GetSpeeds", "GetSpeeds: no collection given");
        put(result, c->control.GetSpeeds(text(sDrvID), cSpeeds->items));
    });
}
int32_t velmora_get_speeds_x(velmora_control* c, const char* sDrvID, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.GetSpeedsX(text(sDrvID))); });
}
int32_t velmora_get_speeds_x_val(velmora_control* c, int32_t lSpeedIndex, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.GetSpeedsXVal(lSpeedIndex)); });
}
int32_t velmora_get_cds_x(velmora_control* c, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.GetCdsX()); });
}
int32_t velmora_get_cds_x_val(velmora_control* c, int32_t lCDIndex, char** result) {
    return guarded(c, [&] {
        // Fetched before result is looked at, so a failure is reported even to a caller that
        // passes null, and *result is then left unwritten.
        std::string entry = c->control.GetCdsXVal(lCDIndex);
        if (result) *result = copyString(entry);
    });
}
int32_t velmora_get_cds(velmora_control* c, velmora_collection* cCds, int32_t* result) {
    return guarded(c, [&] {
        if (!cCds) velmora::raise(velmora::kObjectNotSet, "GetCds", "GetCds: no collection given");
        put(result, c->control.GetCds(cCds->items));
    });
}
int32_t velmora_is_drive_opened(velmora_control* c, const char* sDrvID, int16_t* result) {
    return guarded(c, [&] { put(result, automationBoolean(c->control.IsDriveOpened(text(sDrvID)))); });
}
int32_t velmora_close_drive(velmora_control* c, const char* sDrvID, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.CloseDrive(text(sDrvID))); });
}
int32_t velmora_open_drive(velmora_control* c, const char* sDrvID, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.OpenDrive(text(sDrvID))); });
}
int32_t velmora_close_session(velmora_control* c, const char* sDrvID, int16_t bFinalize, int32_t* result) {
    return guarded(c, [&] { put(result, c->control.CloseSession(text(sDrvID), bFinalize != 0)); });
}
int32_t velmora_last_burn_problem(velmora_control* c, char** result) {
    return guarded(c, [&] {
        if (result) *result = copyString(c->control.LastBurnProblem());
    });
}
int32_t velmora_last_file_problem(velmora_control* c, char** result) {
    return guarded(c, [&] {
        if (result) *result = copyString(c->control.LastFileProblem());
    });
}
int32_t velmora_set_joliet(velmora_control* c, int16_t value) {
    return guarded(c, [&] { c->control.Joliet(value != 0); });
}
int32_t velmora_set_player_safe(velmora_control* c, int16_t value) {
    return guarded(c, [&] { c->control.PlayerSafe(value != 0); });
}
int32_t velmora_busy(velmora_control* c, int16_t* result) {
    // Not a plain read: Busy yields to the host first and looks at the burn state afterwards.
    return guarded(c, [&] { put(result, automationBoolean(c->control.Busy())); });
}

int32_t velmora_set_keep_earlier_sessions(velmora_control* c, int16_t value) {
    return guarded(c, [&] { c->control.KeepEarlierSessions(value != 0); });
}

int32_t velmora_folder_add(velmora_control* c, const char* sLocalFolder, const char* sDiscDir, int16_t* result) {
    // The folder on the disc is made first and the local one added only if that worked; either
    // step failing gives false, as does a burn still building its image.
    return guarded(c, [&] { put(result, automationBoolean(c->control.FolderAdd(text(sLocalFolder), text(sDiscDir)))); });
}
int32_t velmora_file_add_at(velmora_control* c, const char* sLocalFile, const char* sDiscDir, int16_t* result) {
    return guarded(c, [&] { put(result, automationBoolean(c->control.FileAddAt(text(sLocalFile), text(sDiscDir)))); });
}
int32_t velmora_blank(velmora_control* c, const char* sDrvID, int16_t bFull) {
    return guarded(c, [&] { (void)c->control.Blank(text(sDrvID), bFull != 0); });
}

// ---- by dispatch id ----

int32_t velmora_invoke(velmora_control* c, int32_t dispid, const velmora_variant* args, int32_t count,
                       velmora_variant* result) {
    return guarded(c, [&] {
        // Null args are accepted only with a count of 0; a negative count would otherwise pass as
        // an empty list.
        if (count < 0 || (count > 0 && !args))
            velmora::raise(velmora::kInvalidArgument, kSource, "velmora_invoke: count arguments are needed");
        std::vector<Variant> values;
        for (int32_t i = 0; i < count; ++i) values.push_back(fromC(args[i]));
        Variant value = c->control.Invoke(dispid, values);
        // The member runs even when result is null; only the conversion is left out, so no copy is
        // made that nobody would release.
        if (result) toC(value, result);
    });
}

// ---- size and loop ----

int32_t velmora_resize(velmora_control* c, int32_t width, int32_t height) {
    // The sizes asked for are ignored: 300 by 200 still sets both sides to kFixedSize.
    return guarded(c, [&] { c->control.Resize(width, height); });
}
int32_t velmora_width(const velmora_control* c) { return c ? c->control.Width() : 0; }
int32_t velmora_height(const velmora_control* c) { return c ? c->control.Height() : 0; }

int32_t velmora_process_pending(velmora_control* c) {
    // Stays 0 if the control is null or the loop throws, as the status is dropped here; the last
    // error tells a throw from an empty loop.
    int32_t ran = 0;
    guarded(c, [&] { ran = c->loop.processPending(); });
    return ran;
}

int16_t velmora_run(velmora_control* c, int32_t timeout_ms) {
    bool ranEmpty = false;
    guarded(c, [&] {
        // A destroy inside a callback ends the loop too, but must not count as having run empty.
        // Reading destroyed after runUntil is possible because guarded's CallScope still holds the
        // control.
        ranEmpty = c->loop.runUntil([c] { return c->destroyed || c->loop.empty(); }, timeout_ms) && !c->destroyed;
    });
    // The control may have been freed when guarded returned, so the answer comes from the local
    // and c is not touched again.
    return automationBoolean(ranEmpty);
}

int16_t velmora_unload_requested(const velmora_control* c) {
    // Init requests the unload when it finds no drive interface, though its own result is 0 then.
    return automationBoolean(c && c->host.unloadRequested());
}

// ---- drives ----

int32_t velmora_attach_drive(velmora_control* c, char letter, const char* source, char* assigned) {
    return guarded(c, [&] {
        platform::DriveSource drive = driveSource(text(source));
        velmora::transport::cCDROM& cdrom = velmora::transport::sharedCDROM();
        if (letter == 0) {
            // Letter 0 leaves the choice to the transport; the chosen letter replaces it for the
            // check and the answer below.
            letter = cdrom.attachAnywhere(drive);
        } else {
            if (platform::letterIndex(letter) < 0)
                velmora::raise(velmora::kInvalidArgument, kSource,
                               std::string("'") + letter + "' is not a drive letter (A to Z)");
            cdrom.attach(letter, drive);
        }
        // A drive that cannot be loaded (a missing simulated disc) is named now rather than at its first command.
        if (const auto problem = cdrom.openProblem(letter); problem.failure != 0) {
            // Taken back before raising, so a failed attach does not leave the letter occupied.
            cdrom.detach(letter);
            velmora::raise(problem.failure, kSource, problem.problem);
        }
        // Reported in upper case: 'e' gives 'E'. The cast keeps a negative char out of toupper,
        // which is undefined for it.
        put(assigned, char(std::toupper(uint8_t(letter))));
    });
}

int32_t velmora_detach_drive(velmora_control* c, char letter) {
    return guarded(c, [&] { velmora::transport::sharedCDROM().detach(letter); });
}

}  // extern "C"
