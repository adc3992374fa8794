// DISC.json: the state of a disc beside its data file.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "common/failure.h"
#include "common/safe_file.h"
#include "sim/data_file.h"
#include "sim/disc.h"

namespace velmora::sim {

namespace {

using nlohmann::json;
// toJson writes this number and fromJson demands it, so raising it makes every state file already
// on disk fail to load.
constexpr int kFormat = 1;

// Turns the empty optional of an unknown name into an exception, which loadDiscState reports
// together with the name of the state file.
MediumKind kindFromName(const std::string& name) {
    if (std::optional<MediumKind> kind = mediumKindFromName(name)) return *kind;
    throw std::invalid_argument("unknown disc kind \"" + name + "\"");
}

// A whole number of type T from `obj[key]`: a fraction, or a value outside T's
// range, would otherwise be converted silently (or, for a float, undefinedly).
template <class T>
T whole(const json& obj, const char* key) {
    // at() throws when the key is missing, so this overload is for required values.
    const json& v = obj.at(key);
    // The parser keeps non-negative whole numbers as unsigned, and is_number_integer() is true for
    // those too, so the unsigned test comes first; otherwise a number above the int64_t range
    // would be read as negative. For T = uint8_t, 300 fails against 255, -1 takes the signed
    // branch and fails against 0, and 2.0 is a float and refused.
    bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<T>::max())
                : v.is_number_integer() ? v.get<int64_t>() >= int64_t(std::numeric_limits<T>::min()) &&
                                              v.get<int64_t>() <= int64_t(std::numeric_limits<T>::max())
                                        : false;
    if (!fits) throw std::invalid_argument(std::string(key) + " must be a whole number in range, not " + v.dump());
    return T(v.get<int64_t>());
}

// Only an absent key gives the fallback. A key that is present with null, a fraction or a value
// out of range still throws.
template <class T>
T whole(const json& obj, const char* key, T fallback) {
    return obj.is_object() && obj.contains(key) ? whole<T>(obj, key) : fallback;
}

json toJson(const DiscState& s) {
    json j;
    j["format"] = kFormat;
    j["kind"] = mediumKindName(s.kind);
    j["atip"] = {{"lead_in", s.atipLeadIn}, {"last_lead_out", s.atipLastLeadOut}};
    j["tray"] = s.trayOpen ? "open" : "closed";
    // Left out when zero; fromJson reads a missing key as 0. blank_unfinished below works the same
    // way, with false.
    if (s.lockedBy != 0) j["locked_by"] = s.lockedBy;
    j["finalized"] = s.finalized;
    if (s.blankUnfinished) j["blank_unfinished"] = true;
    j["dvd_book_type"] = s.dvdBookType;
    j["sessions"] = json::array();
    for (const SessionRecord& x : s.sessions)
        j["sessions"].push_back({{"first_track", x.firstTrack}, {"last_track", x.lastTrack}, {"lead_in", x.leadIn},
                                 {"lead_out", x.leadOut}, {"multi_session", x.multiSession}, {"format", x.format}});
    j["tracks"] = json::array();
    for (const TrackRecord& t : s.tracks)
        j["tracks"].push_back({{"session", t.session}, {"start", t.start}, {"size", t.size}, {"control", t.control},
                               {"data_mode", t.dataMode}, {"run_out", t.runOut}});
    // A test write is stored as null, just like no open track, so a later load knows nothing of
    // it.
    if (s.openTrack && !s.openTrack->test)
        j["open_track"] = {{"start", s.openTrack->start}, {"recorded", s.openTrack->recorded},
                           {"control", s.openTrack->control}, {"data_mode", s.openTrack->dataMode},
                           {"failed", s.openTrack->failed}};
    else
        j["open_track"] = nullptr;
    j["faults"] = json::array();
    for (const FaultRule& r : s.faults) j["faults"].push_back(r.toString());
    return j;
}

// The sessions and the tracks tell one story: closed session N lists the tracks
// that follow the previous session's, and each of them records session N; tracks
// after the last closed session are those of the session being written, which only
// a disc open for writing has. A disc that is not (finalized, pressed, a DVD) holds
// a closed session, since every answer about its contents reads the last one.
void checkTracksAgreeWithSessions(const DiscState& s) {
    auto need = [](bool ok, const std::string& what) {
        if (!ok) throw std::invalid_argument(what);
    };
    const int tracks = int(s.tracks.size());
    // With 4 tracks and sessions listing 1-2 and 3-3, next goes from 1 to 3 to 4. Track 4 is then
    // left over: it must record session 3, and the disc must be writable.
    int next = 1;  // the first track after the sessions so far
    for (size_t i = 0; i < s.sessions.size(); ++i) {
        const SessionRecord& x = s.sessions[i];
        const std::string session = "sessions[" + std::to_string(i) + "]";
        need(x.firstTrack == next && x.lastTrack >= x.firstTrack && x.lastTrack <= tracks,
             session + " must list the tracks after the previous session's: first_track " + std::to_string(next) +
                 " and a last_track of the " + std::to_string(tracks) + " tracks, not " + std::to_string(x.firstTrack) +
                 "-" + std::to_string(x.lastTrack));
        // Relies on the check above having bounded lastTrack by the number of tracks, since both
        // the condition and its message index the tracks.
        for (int t = x.firstTrack; t <= x.lastTrack; ++t)
            need(s.tracks[size_t(t - 1)].session == int(i) + 1,
                 "tracks[" + std::to_string(t - 1) + "].session must be " + std::to_string(i + 1) + ", the " + session +
                     " that lists it, not " + std::to_string(s.tracks[size_t(t - 1)].session));
        next = x.lastTrack + 1;
    }
    const bool open = s.writable();
    for (int t = next; t <= tracks; ++t)
        need(open && s.tracks[size_t(t - 1)].session == int(s.sessions.size()) + 1,
             "tracks[" + std::to_string(t - 1) + "] is in no closed session of sessions, and " +
                 (open ? "the session being written is number " + std::to_string(s.sessions.size() + 1)
                       : std::string("this disc (finalized or pressed) is not open for a further session")));
    // An empty drive passes, and so does a writable disc without sessions, such as a blank one.
    need(!s.present() || open || !s.sessions.empty(),
         "sessions is empty, but a finalized or pressed disc holds at least one closed session");
}

// Checks that the records describe a disc a drive could hold, every address within
// the medium's own limits, so that no arithmetic on them can leave 32 bits.
void validate(const DiscState& s) {
    auto need = [](bool ok, const char* what) {
        if (!ok) throw std::invalid_argument(what);
    };
    // Stands first because the checks below accept an empty drive's records as they would any
    // disc's.
    need(s.present() || (s.tracks.empty() && s.sessions.empty() && !s.openTrack), "an empty drive holds no tracks");
    const int32_t cdLeadInMin = msfToLba({90, 0, 0}), limit = addressLimit(s.kind);
    need(s.atipLeadIn >= cdLeadInMin && s.atipLeadIn < -150,
         "ATIP lead-in must lie in the lead-in area (90:00:00 to 99:59:74)");
    need(s.atipLastLeadOut > 0 && s.atipLastLeadOut <= limit, "ATIP last lead-out must lie on the disc");
    // Every track, session and the open track end before the lead-out the medium allows.
    const int32_t end = s.recordable() ? s.atipLastLeadOut : limit;
    need(s.dvdBookType <= 15, "DVD book type must be 0-15");
    need(s.tracks.size() <= 99 && s.sessions.size() <= 99, "a CD holds at most 99 tracks and sessions");
    // Starting at -1 makes block 0 the lowest start a track may have.
    int32_t last = -1;
    int session = 1;
    for (const TrackRecord& t : s.tracks) {
        // The size is compared with the room left because start + size could overflow on a bad
        // file. The subtraction cannot: start > last has already ruled out a negative start. With
        // end 1000 and start 900, a size of 100 passes and 101 is refused.
        need(t.start > last && t.size > 0 && t.size <= end - t.start, "tracks must have a size, ascending starts "
                                                                      "and end before the last possible lead-out");
        // Several tracks may share a session, and one session beyond the closed ones is allowed
        // for the track group still being written. The exact match is left to
        // checkTracksAgreeWithSessions.
        need(t.session >= session && t.session <= int(s.sessions.size()) + 1, "track sessions must ascend");
        need(t.runOut <= t.size && t.control <= 15 && (t.dataMode == 1 || t.dataMode == 2),
             "track run-out, control and data mode must be possible");
        // The last block of this track: after start 900 and size 100 it is 999, so the next track
        // may start at 1000 or later. Gaps between tracks are accepted.
        last = t.start + t.size - 1;
        session = t.session;
    }
    for (const SessionRecord& x : s.sessions) {
        need(x.firstTrack >= 1 && x.firstTrack <= x.lastTrack && x.lastTrack <= int(s.tracks.size()),
             "session track numbers must name existing tracks");
        // A lead-in may have a negative address, as the first session's does, but a lead-out may
        // not.
        need(x.leadIn >= cdLeadInMin && x.leadIn <= end && x.leadOut >= 0 && x.leadOut <= end,
             "session lead-in and lead-out must lie on the disc");
        need(x.multiSession <= 3, "multi-session field has two bits");
    }
    checkTracksAgreeWithSessions(s);
    // Here last is the final block of the last closed track. Unlike a closed track, an open one
    // may hold 0 blocks.
    if (s.openTrack)
        need(s.openTrack->start > last && s.openTrack->recorded >= 0 && s.openTrack->recorded <= end - s.openTrack->start &&
                 s.openTrack->control <= 15 && (s.openTrack->dataMode == 1 || s.openTrack->dataMode == 2),
             "open track must follow the tracks and end before the last possible lead-out");
}

// Reports every problem by throwing, and validates before returning, so a caller gets either a
// checked state or none.
DiscState fromJson(const json& j) {
    if (whole<int>(j, "format") != kFormat) throw std::invalid_argument("unknown state format");
    DiscState s;
    s.kind = kindFromName(j.at("kind").get<std::string>());
    s.atipLeadIn = whole<int32_t>(j.at("atip"), "lead_in");
    s.atipLastLeadOut = whole<int32_t>(j.at("atip"), "last_lead_out");
    s.trayOpen = j.at("tray").get<std::string>() == "open";
    // The type of the fallback selects T and with it the range that is checked. A plain 2 for
    // dvd_book_type would check against int and let 300 through to be cut down to a byte.
    s.lockedBy = whole(j, "locked_by", int32_t(0));
    s.finalized = j.at("finalized").get<bool>();
    s.blankUnfinished = j.value("blank_unfinished", false);
    s.dvdBookType = whole(j, "dvd_book_type", uint8_t(2));
    // The values are matched to the record's fields by position, so their order must follow the
    // struct's declaration; the same holds for the tracks and the open track.
    for (const json& x : j.at("sessions"))
        s.sessions.push_back({whole<int>(x, "first_track"), whole<int>(x, "last_track"), whole<int32_t>(x, "lead_in"),
                              whole<int32_t>(x, "lead_out"), whole<uint8_t>(x, "multi_session"),
                              whole(x, "format", uint8_t(0))});
    for (const json& t : j.at("tracks"))
        s.tracks.push_back({whole<int>(t, "session"), whole<int32_t>(t, "start"), whole<int32_t>(t, "size"),
                            whole(t, "control", uint8_t(4)), whole(t, "data_mode", uint8_t(1)),
                            whole(t, "run_out", uint8_t(2))});
    // contains() must come first, since operator[] on a const json is undefined for a missing key.
    if (j.contains("open_track") && !j["open_track"].is_null()) {
        const json& o = j["open_track"];
        // The literal false is the test flag: toJson stores no test write, so a stored open track
        // is a real one.
        s.openTrack = OpenTrack{whole<int32_t>(o, "start"), whole<int32_t>(o, "recorded"), whole(o, "control", uint8_t(4)),
                                whole(o, "data_mode", uint8_t(1)), false, o.value("failed", false)};
    }
    if (j.contains("faults"))
        for (const json& r : j["faults"]) s.faults.push_back(FaultRule::parse(r.get<std::string>()));
    validate(s);
    return s;
}

// The text of DISC.json, refused before it is read when it cannot be a state file.
std::string readStateText(const std::string& file) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The type is
    // then checked on the descriptor, so the file examined is the file read.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        raise(errno == ENOENT ? kFileNotFound : kPathFileAccess, "sim disc",
              "cannot open disc state file " + file + ": " + std::strerror(errno));
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = "is not an ordinary file";
    else if (st.st_size > kMaxStateFileBytes)
        why = "holds " + std::to_string(st.st_size) + " bytes; a state file holds at most " +
              std::to_string(kMaxStateFileBytes);
    std::string text;
    if (why.empty()) {
        text.resize(size_t(st.st_size));
        // A short read counts as a failure, which also catches a file that shrank after fstat. An
        // empty file passes here and is refused by the JSON parser.
        ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        if (n != ssize_t(text.size())) why = "cannot be read";
    }
    ::close(fd);
    // Raised only after the descriptor is closed, so a refused file does not leak it.
    if (!why.empty()) raise(kPathFileAccess, "sim disc", "disc state file " + file + " " + why);
    return text;
}

// The data file must hold every block the state records as written.
void checkDataFile(const std::string& path, const DiscState& s) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        raise(errno == ENOENT ? kFileNotFound : kPathFileAccess, "sim disc",
              "cannot open disc data file " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) raise(kPathFileAccess, "sim disc", "disc data file " + path + " is not an ordinary file");
    // Widened before multiplying, because the byte count of a large disc does not fit in 32 bits.
    const int64_t needed = int64_t(s.recordedEnd()) * kBlockSize;
    // A longer file is accepted: Drive::adoptLeftTrack uses the blocks beyond the stored progress
    // to recover what a vanished recorder wrote after its last save.
    if (st.st_size < needed)
        raise(kPathFileAccess, "sim disc",
              "disc data file " + path + " holds " + std::to_string(st.st_size) + " bytes, but its state " +
                  stateFilePath(path) + " records " + std::to_string(s.recordedEnd()) + " blocks (" +
                  std::to_string(needed) + " bytes)");
}

}  // namespace

// Takes no lock itself. The Drive constructor and runLocked's refresh call it with the command
// lock held, so no other recorder's command saves between the reading of the state and the check
// of the data file.
DiscState loadDiscState(const std::string& path) {
    std::string file = stateFilePath(path);
    std::string text = readStateText(file);
    DiscState state;
    try {
        state = fromJson(json::parse(text));
    } catch (const Failure& e) {
        // Whatever code the Failure carried, the caller sees kPathFileAccess with the state file
        // named and the description kept.
        raise(kPathFileAccess, "sim disc", "disc state file " + file + " is not valid: " + e.description());
    } catch (const std::exception& e) {
        raise(kPathFileAccess, "sim disc", "disc state file " + file + " is not valid: " + e.what());
    }
    // Outside the try block, so that a missing data file keeps its own code and message instead of
    // being reported as an invalid state file.
    checkDataFile(path, state);
    return state;
}

// Drive::save syncs the data file before this call, so the stored state does not record blocks
// that are not yet on disk, and raises the revision after it, so that other recorders reload.
void saveDiscState(const std::string& path, const DiscState& state) {
    writeFileSafely(stateFilePath(path), toJson(state).dump(2) + "\n", "sim disc");
}

}  // namespace velmora::sim
