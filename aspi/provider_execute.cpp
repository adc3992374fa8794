// Execute and abort requests of the provider.
#include <algorithm>

#include "aspi/provider.h"
#include "common/bytes.h"
#include "transport/platform/aspi_srb.h"
#include "transport/platform/event.h"

namespace velmora::aspi {

namespace {

namespace srb = platform::srb;

uint8_t refuse(uint8_t* block, uint8_t status, uint8_t adapterStatus = srb::kAdapterOk) {
    block[srb::kAdapterStatus] = adapterStatus;
    srb::storeStatus(block, status);
    return status;
}

}  // namespace

uint8_t Provider::execute(uint8_t* block) {
    if (block[srb::kHostAdapter] >= adapterCount()) return refuse(block, srb::kInvalidHostAdapter);
    Drive* drive = driveAt(block[srb::kHostAdapter], block[srb::kTarget]);
    if (!drive || block[srb::kLun] != 0) return refuse(block, srb::kNoDevice);
    // The completion event is checked now: a number that names no event of this process
    // (a stale handle, a file) is never written to; the request ends there as an error.
    std::unique_ptr<platform::Event> event;
    if (block[srb::kFlags] & srb::kFlagEventNotify) {
        event = platform::Event::share(int32_t(bytes::getLe32(block + srb::kPostEvent)));
        if (!event) return refuse(block, srb::kError);
    }
    const uint8_t cdbLength = block[srb::kCdbLength];
    const uint32_t length = bytes::getLe32(block + srb::kBufferLength);
    auto* buffer = static_cast<uint8_t*>(srb::getPointer(block, srb::kBufferPointer));
    if (cdbLength == 0 || cdbLength > srb::kCdbSize || length > kMaxTransfer || (length && !buffer))
        return refuse(block, srb::kInvalidRequest);
    if (!drive->device) {
        platform::OpenResult opened = directory()->open(drive->letter);
        if (!opened.device) return refuse(block, srb::kError, srb::kAdapterSelectionTimeout);
        drive->device = std::move(opened.device);
        drive->worker = std::make_unique<DriveWorker>(
            drive->device, kCommandTimeLimitMs,
            [this](const std::shared_ptr<Request>& r, const platform::Outcome& o) { complete(r, o); });
    }
    auto request = std::make_shared<Request>();
    request->block = block;
    request->cdb.assign(block + srb::kCdb, block + srb::kCdb + cdbLength);
    const bool out = block[srb::kFlags] & srb::kFlagDataOut;
    request->direction = length == 0 ? platform::Direction::None
                                     : (out ? platform::Direction::ToDevice : platform::Direction::ToHost);
    if (out)
        request->data.assign(buffer, buffer + length);
    else
        request->data.assign(length, 0);
    request->callerBuffer = buffer;
    request->senseWanted = std::min<uint8_t>(block[srb::kSenseLength], srb::kSenseAreaSize);
    request->event = std::move(event);
    pending_.push_back(request);
    srb::storeStatus(block, srb::kPending);
    drive->worker->submit(std::move(request));
    return srb::kPending;
}

void Provider::complete(const std::shared_ptr<Request>& request, const platform::Outcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(pending_.begin(), pending_.end(), request);
    if (it == pending_.end()) return;  // aborted meanwhile: the caller's block is no longer ours
    pending_.erase(it);
    uint8_t* block = request->block;
    if (request->direction == platform::Direction::ToHost) {
        size_t moved = request->data.size() - std::min<size_t>(outcome.residual, request->data.size());
        std::copy_n(request->data.begin(), moved, request->callerBuffer);
    }
    block[srb::kAdapterStatus] = outcome.completed ? srb::kAdapterOk : srb::kAdapterSelectionTimeout;
    block[srb::kTargetStatus] = outcome.status;
    std::copy_n(outcome.sense.begin(), std::min<size_t>(request->senseWanted, outcome.senseLength),
                block + srb::kSenseArea);
    // Status, sense and adapter status are in place before the event says so; the event is
    // the provider's own duplicate, so a caller that closed its handle after seeing the
    // status loses nothing.
    srb::storeStatus(block, outcome.good() ? srb::kComplete : srb::kError);
    if (request->event) request->event->set();
}

uint8_t Provider::abort(uint8_t* block) {
    auto* target = static_cast<uint8_t*>(srb::getPointer(block, srb::kRequestToAbort));
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [target](const std::shared_ptr<Request>& r) { return r->block == target; });
    if (it == pending_.end()) return srb::kAbortFailed;
    std::shared_ptr<Request> request = *it;
    pending_.erase(it);
    request->aborted = true;
    srb::storeStatus(target, srb::kAborted);
    if (request->event) request->event->set();
    return srb::kComplete;
}

}  // namespace velmora::aspi
