#include "bench/soak/faults.h"

#include <cstdio>

namespace velmora::soak {

namespace {

// Commands a burn sends whose refusal the soak tries.
constexpr uint8_t kRefusable[] = {0x00, 0x1B, 0x1E, 0x2A, 0x35, 0x43, 0x46, 0x51, 0x52, 0x55, 0x5A, 0x5B, 0x5C, 0xBB};
constexpr uint8_t kPages[] = {0x05, 0x2A, 0x0D, 0x1A};

std::string hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

template <typename T>
T pick(std::mt19937_64& random, T low, T high) {
    return std::uniform_int_distribution<T>(low, high)(random);
}

}  // namespace

bool needsSmallFs(FaultKind kind) { return kind == FaultKind::FullDisk || kind == FaultKind::FullTempFolder; }

const char* kindName(FaultKind kind) {
    static const char* const kNames[] = {
        "none", "write-error", "medium-removed", "power-loss", "buffer-busy", "busy-empty-buffer",
        "becoming-ready", "refuse-command", "refuse-page", "close-track-fails", "close-session-fails",
        "cancel-armed", "cancel-starting", "cancel-writing", "cancel-closing", "full-disk",
        "file-changed-before", "file-changed-during", "full-temp-folder", "missing-temp-folder"};
    static_assert(sizeof kNames / sizeof kNames[0] == size_t(FaultKind::kCount));
    return kNames[size_t(kind)];
}

Fault makeFault(FaultKind kind, std::mt19937_64& random, int64_t firstBlock, int64_t blocks, int progressEvents) {
    Fault f;
    f.kind = kind;
    f.block = firstBlock + pick<int64_t>(random, 0, std::max<int64_t>(blocks - 1, 0));
    switch (kind) {
    case FaultKind::BufferBusy:
        f.paced = true;
        f.count = pick(random, 1, 40);
        break;
    case FaultKind::BusyEmptyBuffer: f.count = 1; break;
    // Within the 5 s each of the burn's two readiness waits allows, or beyond both.
    case FaultKind::BecomingReady: f.count = pick(random, 0, 3) == 0 ? pick(random, 11000, 14000) : pick(random, 0, 4500); break;
    case FaultKind::RefuseCommand: f.opcode = kRefusable[pick<size_t>(random, 0, std::size(kRefusable) - 1)]; break;
    case FaultKind::RefusePage: f.page = kPages[pick<size_t>(random, 0, std::size(kPages) - 1)]; break;
    case FaultKind::CancelWriting: f.progressEvent = pick(random, 1, std::max(progressEvents, 1)); break;
    case FaultKind::FileChangedBefore:
    case FaultKind::FileChangedDuring: f.change = pick(random, 0, 2); break;
    default: break;
    }
    // Now and then a drive that burns at its speed, so that its buffer fills and drains.
    if (!f.paced && kind != FaultKind::BusyEmptyBuffer) f.paced = pick(random, 0, 3) == 0;
    return f;
}

std::string Fault::rules() const {
    const std::string at = std::to_string(block);
    switch (kind) {
    case FaultKind::WriteError: return "write-error:block=" + at;
    case FaultKind::MediumRemoved: return "medium-removed:block=" + at;
    case FaultKind::PowerLoss: return "power-loss:block=" + at;
    // The first WRITE goes through, so that the buffer holds data when the drive says it is full.
    case FaultKind::BufferBusy: return "busy:op=2A,skip=1,count=" + std::to_string(count);
    case FaultKind::BusyEmptyBuffer: return "busy:op=2A,count=1";
    case FaultKind::RefuseCommand: return "refuse:op=" + hex(opcode);
    case FaultKind::RefusePage: return "refuse-page:page=" + hex(page);
    // A drive that closes the track at SYNCHRONIZE CACHE makes a refused CLOSE TRACK harmless:
    // the refusal that counts comes from one that leaves it open.
    case FaultKind::CloseTrackFails: return "sync-keeps-track-open;close-track-fails";
    case FaultKind::CloseSessionFails: return "close-session-fails";
    default: return {};
    }
}

std::string Fault::describe() const {
    std::string text = kindName(kind);
    switch (kind) {
    case FaultKind::WriteError:
    case FaultKind::MediumRemoved:
    case FaultKind::PowerLoss:
    case FaultKind::FullDisk: text += " at block " + std::to_string(block); break;
    case FaultKind::BufferBusy: text += " x" + std::to_string(count); break;
    case FaultKind::BecomingReady: text += " for " + std::to_string(count) + " ms"; break;
    case FaultKind::RefuseCommand: text += " " + hex(opcode); break;
    case FaultKind::RefusePage: text += " " + hex(page); break;
    case FaultKind::CancelWriting: text += " at progress event " + std::to_string(progressEvent); break;
    case FaultKind::FileChangedBefore:
    case FaultKind::FileChangedDuring: text += change == 0 ? " (gone)" : change == 1 ? " (shorter)" : " (longer)"; break;
    default: break;
    }
    return text + (paced ? " (paced drive)" : "");
}

Promise promiseFor(const Fault& fault, bool testMode) {
    switch (fault.kind) {
    case FaultKind::WriteError:
    case FaultKind::MediumRemoved:
    case FaultKind::PowerLoss:
    case FaultKind::BusyEmptyBuffer: return {{1}};
    // Nothing reaches the data file in a test write.
    case FaultKind::FullDisk: return {{testMode ? 10 : 1}};
    // A drive that never becomes ready holds no disc the plan can use.
    case FaultKind::BecomingReady: return fault.count <= 4500 ? Promise{{10}} : Promise{{-1}, false, 0, {4}};
    case FaultKind::RefusePage: return {{fault.page == 0x05 ? 0 : 10}};
    // A test write closes nothing.
    // The track stays open, so CLOSE SESSION fails as well (5/72/03): 4 wins over 3.
    case FaultKind::CloseTrackFails: return {{testMode ? 10 : 4}};
    case FaultKind::CloseSessionFails: return {{testMode ? 10 : 4}};
    case FaultKind::CancelArmed: return {{-1}, false, 0, {}, true};
    // Nothing is written of a file list that changed before the burn: the plan refuses it.
    case FaultKind::FileChangedBefore: return {{-1}, false, 0, {3}};
    // A file that changed goes out as its recorded size; one that is gone cannot be sent.
    case FaultKind::FileChangedDuring: return {{fault.change == 0 ? 2 : 10}};
    case FaultKind::FullTempFolder:
    case FaultKind::MissingTempFolder: return {{-1}, false, 75};
    case FaultKind::RefuseCommand:
        switch (fault.opcode) {
        case 0x00: return {{-1}, false, 0, {4}};  // the disc cannot be examined
        // Without disc information the disc reads as blank with no track to write.
        case 0x51: return {{-1}, false, 0, {4, 7}};
        case 0x2A: return {{1}};
        case 0x52: return {{-1}, false, 0, {7}};
        case 0x55:
        case 0x5A: return {{0}};
        case 0x5B: return {{testMode ? 10 : 4}};
        case 0xBB: return {{10}, true};
        default: return {{10}};
        }
    default: return {{10}};
    }
}

}  // namespace velmora::soak
