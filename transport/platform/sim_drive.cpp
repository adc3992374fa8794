/*
 * Adapts a simulated recorder to the Device interface. loadRecorder turns a disc file into a
 * shared recorder, simulatedDevice wraps it in a handle, and the handle's execute translates each
 * command and its answer. Exceptions thrown while loading or executing become problem text, so
 * callers read failures from the result.
 */
#include "transport/platform/sim_drive.h"

#include <algorithm>
#include <exception>

#include "sim/recorder.h"

namespace velmora::transport::platform {

namespace {

// An empty buffer overrides the stated direction, as in the SG_IO path.
sim::DataDirection simDirection(Direction direction, size_t length) {
    if (length == 0) return sim::DataDirection::None;
    switch (direction) {
        case Direction::ToHost: return sim::DataDirection::ToHost;
        case Direction::ToDevice: return sim::DataDirection::ToDevice;
        case Direction::None: break;
    }
    return sim::DataDirection::None;
}

class SimulatedDevice : public Device {
public:
    SimulatedDevice(std::shared_ptr<sim::Recorder> recorder, int32_t target)
        : recorder_(std::move(recorder)), target_(target) {}

    Outcome execute(std::span<const uint8_t> cdb, Direction direction, std::span<uint8_t> data,
                    uint32_t timeoutMs) override {
        Outcome out;
        sim::ScsiOutcome answer;
        try {
            answer = recorder_->execute(cdb, simDirection(direction, data.size()), data, timeoutMs);
        } catch (const std::exception& e) {
            out.failure = std::string("simulated recorder: ") + e.what();
            return out;
        }
        // Set whatever the status says: a command the recorder rejects was still answered, and
        // only an exception leaves this false.
        out.completed = true;
        out.status = answer.status;
        out.senseLength = uint8_t(std::min(answer.sense.size(), out.sense.size()));
        std::copy_n(answer.sense.begin(), out.senseLength, out.sense.begin());
        // Bytes of the buffer left unused: 2048 offered and 2000 transferred gives 48. The min
        // keeps a larger transferred count from wrapping the unsigned subtraction.
        out.residual = uint32_t(data.size() - std::min<size_t>(answer.transferred, data.size()));
        return out;
    }

    std::optional<ScsiAddress> address() override { return ScsiAddress{kSimulatedHost, 0, target_, 0}; }

private:
    std::shared_ptr<sim::Recorder> recorder_;
    int32_t target_;
};

}  // namespace

std::unique_ptr<Device> simulatedDevice(std::shared_ptr<sim::Recorder> recorder, int32_t target) {
    return std::make_unique<SimulatedDevice>(std::move(recorder), target);
}

LoadedRecorder loadRecorder(const std::string& discPath) {
    try {
        return {std::shared_ptr<sim::Recorder>(sim::openRecorder(discPath)), {}};
    } catch (const std::exception& e) {
        return {nullptr, e.what()};
    }
}

}  // namespace velmora::transport::platform
