// DISC.json: the state of a disc beside its data file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "common/failure.h"
#include "sim/disc.h"

namespace velmora::sim {

namespace {

using nlohmann::json;
constexpr int kFormat = 1;

MediumKind kindFromName(const std::string& name) {
    if (std::optional<MediumKind> kind = mediumKindFromName(name)) return *kind;
    throw std::invalid_argument("unknown disc kind \"" + name + "\"");
}

// A whole number of type T from `obj[key]`: a fraction, or a value outside T's
// range, would otherwise be converted silently (or, for a float, undefinedly).
template <class T>
T whole(const json& obj, const char* key) {
    const json& v = obj.at(key);
    bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<T>::max())
                : v.is_number_integer() ? v.get<int64_t>() >= int64_t(std::numeric_limits<T>::min()) &&
                                              v.get<int64_t>() <= int64_t(std::numeric_limits<T>::max())
                                        : false;
    if (!fits) throw std::invalid_argument(std::string(key) + " must be a whole number in range, not " + v.dump());
    return T(v.get<int64_t>());
}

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
    j["finalized"] = s.finalized;
    j["dvd_book_type"] = s.dvdBookType;
    j["sessions"] = json::array();
    for (const SessionRecord& x : s.sessions)
        j["sessions"].push_back({{"first_track", x.firstTrack}, {"last_track", x.lastTrack}, {"lead_in", x.leadIn},
                                 {"lead_out", x.leadOut}, {"multi_session", x.multiSession}, {"format", x.format}});
    j["tracks"] = json::array();
    for (const TrackRecord& t : s.tracks)
        j["tracks"].push_back({{"session", t.session}, {"start", t.start}, {"size", t.size}, {"control", t.control},
                               {"data_mode", t.dataMode}, {"run_out", t.runOut}});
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

// Checks that the records describe a disc a drive could hold.
void validate(const DiscState& s) {
    auto need = [](bool ok, const char* what) {
        if (!ok) throw std::invalid_argument(what);
    };
    need(s.atipLeadIn < -150 && s.atipLastLeadOut > 0, "ATIP lead-in must be negative and lead-out positive");
    int32_t end = -1;
    for (const TrackRecord& t : s.tracks) {
        need(t.size > 0 && t.start > end && t.session >= 1, "tracks must have a size and ascending starts");
        need(int64_t(t.start) + t.size <= std::numeric_limits<int32_t>::max(), "tracks must end within block addresses");
        end = t.start + t.size - 1;
    }
    need(s.tracks.size() <= 99, "a CD holds at most 99 tracks");
    for (const SessionRecord& x : s.sessions)
        need(x.firstTrack >= 1 && x.firstTrack <= x.lastTrack && x.lastTrack <= int(s.tracks.size()),
             "session track numbers must name existing tracks");
    if (s.openTrack) need(s.openTrack->recorded >= 0 && s.openTrack->start > end, "open track must follow the tracks");
}

DiscState fromJson(const json& j) {
    if (whole<int>(j, "format") != kFormat) throw std::invalid_argument("unknown state format");
    DiscState s;
    s.kind = kindFromName(j.at("kind").get<std::string>());
    s.atipLeadIn = whole<int32_t>(j.at("atip"), "lead_in");
    s.atipLastLeadOut = whole<int32_t>(j.at("atip"), "last_lead_out");
    s.trayOpen = j.at("tray").get<std::string>() == "open";
    s.finalized = j.at("finalized").get<bool>();
    s.dvdBookType = whole(j, "dvd_book_type", uint8_t(2));
    for (const json& x : j.at("sessions"))
        s.sessions.push_back({whole<int>(x, "first_track"), whole<int>(x, "last_track"), whole<int32_t>(x, "lead_in"),
                              whole<int32_t>(x, "lead_out"), whole<uint8_t>(x, "multi_session"),
                              whole(x, "format", uint8_t(0))});
    for (const json& t : j.at("tracks"))
        s.tracks.push_back({whole<int>(t, "session"), whole<int32_t>(t, "start"), whole<int32_t>(t, "size"),
                            whole(t, "control", uint8_t(4)), whole(t, "data_mode", uint8_t(1)),
                            whole(t, "run_out", uint8_t(2))});
    if (j.contains("open_track") && !j["open_track"].is_null()) {
        const json& o = j["open_track"];
        s.openTrack = OpenTrack{whole<int32_t>(o, "start"), whole<int32_t>(o, "recorded"), whole(o, "control", uint8_t(4)),
                                whole(o, "data_mode", uint8_t(1)), false, o.value("failed", false)};
    }
    if (j.contains("faults"))
        for (const json& r : j["faults"]) s.faults.push_back(FaultRule::parse(r.get<std::string>()));
    validate(s);
    return s;
}

void syncFolderOf(const std::string& path) {
    std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    int fd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

DiscState loadDiscState(const std::string& path) {
    std::string file = stateFilePath(path);
    std::ifstream in(file);
    if (!in) raise(kFileNotFound, "sim disc", "cannot open disc state file " + file + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    try {
        return fromJson(json::parse(text.str()));
    } catch (const Failure& e) {
        raise(kPathFileAccess, "sim disc", "disc state file " + file + " is not valid: " + e.description());
    } catch (const std::exception& e) {
        raise(kPathFileAccess, "sim disc", "disc state file " + file + " is not valid: " + e.what());
    }
}

void saveDiscState(const std::string& path, const DiscState& state) {
    std::string file = stateFilePath(path), temp = file + ".tmp";
    std::string text = toJson(state).dump(2) + "\n";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        if (ok) err = errno;
        ::unlink(temp.c_str());
        raise(kPathFileAccess, "sim disc", "cannot write disc state file " + file + ": " + std::strerror(err));
    }
    syncFolderOf(file);
}

}  // namespace velmora::sim
