#include "transport/platform/device_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/failure.h"
#include "transport/platform/system_drives.h"

namespace velmora::transport::platform {

namespace {

constexpr const char* kSource = "DeviceTable";

std::string trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// "E", "e:", "E:\" or "E:/": a drive letter alone.
std::optional<char> plainLetter(const std::string& text) {
    // The rest must match one of the listed endings exactly, so "E:\x" is not taken for a letter.
    if (text.empty() || letterIndex(text[0]) < 0) return std::nullopt;
    std::string rest = text.substr(1);
    if (rest.empty() || rest == ":" || rest == ":\\" || rest == ":/") return upper(text[0]);
    return std::nullopt;
}

}  // namespace

// A is 0 and Z is 25 in either case; -1 marks anything else, and callers test for a negative
// result.
int letterIndex(char letter) {
    char u = upper(letter);
    return u >= 'A' && u <= 'Z' ? u - 'A' : -1;
}

std::string DriveSource::text() const { return isDevice() ? path : kind + ":" + path; }

std::optional<DriveSource> parseDriveSource(const std::string& text) {
    const size_t colon = text.find(':');
    // A kind needs at least two characters before the colon, which keeps "E:" and paths below it
    // from reading as one. The first colon splits, so later ones stay in the path.
    const bool kindLike = colon != std::string::npos && colon >= 2 &&
                          std::all_of(text.begin(), text.begin() + long(colon), [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                          });
    if (kindLike) {
        if (colon + 1 == text.size()) return std::nullopt;
        return DriveSource{text.substr(0, colon), text.substr(colon + 1)};
    }
    if (looksLikeDevicePath(text)) return DriveSource::device(text);
    return std::nullopt;
}

DriveArgument parseDriveArgument(const std::string& text) {
    DriveArgument arg;
    if (auto letter = plainLetter(text)) {
        arg.letter = *letter;
    } else if (auto source = parseDriveSource(text)) {
        arg.source = *source;
    } else {
        raise(kInvalidArgument, kSource,
              "'" + text + "' is not a drive: give a letter (E, E:), a device path (/dev/sr0) or sim:DISC");
    }
    return arg;
}

DeviceTable DeviceTable::fromSystem() {
    DeviceTable table;
    // System drives go in first, so a LETTER=SOURCE entry from the variable replaces the system
    // drive at that letter.
    for (const SystemDrive& drive : systemCdDrives()) table.attach(drive.letter, DriveSource::device(drive.path));
    if (const char* text = std::getenv(kDrivesVariable)) table.addEntries(text);
    return table;
}

void DeviceTable::addEntries(const std::string& text) {
    size_t start = 0;
    // After the last piece `start` becomes size + 1, which ends the loop; an empty text makes one
    // pass and adds nothing.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = trimmed(text.substr(start, end - start));
        // Must move on before the empty-entry `continue`, or the loop would stay on the same
        // piece, as with "a;;b".
        start = end + 1;
        if (entry.empty()) continue;
        // The first '=' splits, so a path may hold one itself when a letter stands before it.
        size_t eq = entry.find('=');
        std::string letterText = eq == std::string::npos ? "" : trimmed(entry.substr(0, eq));
        std::string sourceText = eq == std::string::npos ? entry : trimmed(entry.substr(eq + 1));
        auto source = parseDriveSource(sourceText);
        // Entries are attached as they are read, so those before a refused one stay in the table.
        if (!source || (eq != std::string::npos && (letterText.size() != 1 || letterIndex(letterText[0]) < 0)))
            raise(kInvalidArgument, kSource,
                  std::string(kDrivesVariable) + ": '" + entry + "' is not LETTER=SOURCE or SOURCE " +
                      "(SOURCE a device path or sim:DISC)");
        if (letterText.empty())
            attachAnywhere(*source);
        else
            attach(letterText[0], *source);
    }
}

void DeviceTable::attach(char letter, const DriveSource& source) {
    if (letterIndex(letter) < 0) raise(kInvalidArgument, kSource, std::string("'") + letter + "' is no drive letter");
    // Replaces the whole slot, dropping a drive loaded for the earlier source; the next open
    // starts from the new one.
    slots_[upper(letter)] = Slot{source, nullptr, false};
    ++generation_;
}

void DeviceTable::attach(char letter, std::shared_ptr<LocalDrive> drive, const DriveSource& shownAs) {
    if (letterIndex(letter) < 0) raise(kInvalidArgument, kSource, std::string("'") + letter + "' is no drive letter");
    if (!drive) raise(kObjectNotSet, kSource, "no drive given for drive letter " + std::string(1, upper(letter)));
    // The last member marks a drive handed in as an object, which toText leaves out.
    slots_[upper(letter)] = Slot{shownAs, std::move(drive), true};
    ++generation_;
}

// Drives already loaded stay in their slots; a new loader for the same kind serves slots that have
// none yet.
void DeviceTable::registerLoader(const std::string& kind, DriveLoader loader) {
    loaders_[kind] = std::move(loader);
    ++generation_;
}

char DeviceTable::attachAnywhere(const DriveSource& source) {
    // Another node of a drive the table holds (its generic node, a link to it) is that drive.
    const DriveSource drive = source.isDevice() ? DriveSource::device(systemDrivePath(source.path)) : source;
    for (const auto& [letter, slot] : slots_)
        if (slot.source == source || slot.source == drive) return letter;
    const std::string order = "DEFGHIJKLMNOPQRSTUVWXYZCBA";
    for (char letter : order) {
        if (!slots_.count(letter)) {
            attach(letter, source);
            return letter;
        }
    }
    raise(kInvalidArgument, kSource, "no free drive letter for " + source.text());
}

void DeviceTable::detach(char letter) {
    slots_.erase(upper(letter));
    // Advances even when the letter had no slot.
    ++generation_;
}

bool DeviceTable::contains(char letter) const { return slots_.count(upper(letter)) != 0; }

std::optional<DriveEntry> DeviceTable::find(char letter) const {
    auto it = slots_.find(upper(letter));
    if (it == slots_.end()) return std::nullopt;
    return DriveEntry{it->first, it->second.source};
}

std::vector<DriveEntry> DeviceTable::entries() const {
    std::vector<DriveEntry> list;
    for (const auto& [letter, slot] : slots_) list.push_back({letter, slot.source});
    return list;
}

std::vector<char> DeviceTable::letters() const {
    std::vector<char> list;
    for (const auto& entry : slots_) list.push_back(entry.first);
    return list;
}

std::string DeviceTable::toText() const {
    std::string text;
    for (const auto& [letter, slot] : slots_) {
        if (slot.attachedObject) continue;
        if (!text.empty()) text += ';';
        // Writes the LETTER=SOURCE form that addEntries splits, for example "D=/dev/sr0".
        text += std::string(1, letter) + "=" + slot.source.text();
    }
    return text;
}

OpenResult DeviceTable::open(char letter) {
    auto it = slots_.find(upper(letter));
    // A missing drive, an unknown kind and a failed load come back as a null device with the
    // reason, not as a raised failure.
    if (it == slots_.end()) return {nullptr, std::string("no drive at ") + upper(letter), {}};
    Slot& slot = it->second;
    if (slot.source.isDevice()) return openSystemDevice(slot.source.path);
    if (!slot.drive) {
        auto loader = loaders_.find(slot.source.kind);
        if (loader == loaders_.end())
            return {nullptr, "cannot open " + slot.source.text() + ": this program has no drives of kind '" +
                                 slot.source.kind + "'", {}, kInvalidArgument};
        // Runs on the first open of the slot. A failed load stores nothing, so the next open tries
        // again.
        LoadedDrive loaded = loader->second(slot.source.path);
        if (!loaded.drive) return {nullptr, std::move(loaded.problem), std::move(loaded.remedy), loaded.failure};
        slot.drive = std::move(loaded.drive);
    }
    // The drive is given the letter as its index, 4 for E.
    return {slot.drive->open(letterIndex(it->first)), {}, {}};
}

}  // namespace velmora::transport::platform
