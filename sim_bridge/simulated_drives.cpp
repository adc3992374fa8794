/*
 * Presents simulated recorders to the transport as drives it can open. loadDisc opens the recorder
 * for a disc file and wraps it in a SimulatedDrive, or turns the exception into a problem text
 * with advice. Opening the drive gives a SimulatedDevice, which passes commands to the recorder
 * and translates the answer into a platform outcome. The drive and its devices share ownership of
 * one recorder, so all of them act on the same disc state. The useSimulatedDrives overloads
 * register loadDisc as the loader for kKind, while attachRecorder skips loading and wraps a
 * recorder that already exists.
 */
#include "sim_bridge/simulated_drives.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "common/failure.h"
#include "drives/manager.h"
#include "sim/recorder.h"

namespace velmora::sim_bridge {

namespace {

namespace platform = transport::platform;

sim::DataDirection simDirection(platform::Direction direction, size_t length) {
    // The length outranks the direction: a command sent as ToHost with an empty buffer, as TEST
    // UNIT READY may be, reaches the recorder as None.
    if (length == 0) return sim::DataDirection::None;
    switch (direction) {
        case platform::Direction::ToHost: return sim::DataDirection::ToHost;
        case platform::Direction::ToDevice: return sim::DataDirection::ToDevice;
        case platform::Direction::None: break;
    }
    return sim::DataDirection::None;
}

class SimulatedDevice : public platform::Device {
public:
    SimulatedDevice(std::shared_ptr<sim::Recorder> recorder, int32_t target)
        : recorder_(std::move(recorder)), target_(target) {}

    platform::Outcome execute(std::span<const uint8_t> cdb, platform::Direction direction, std::span<uint8_t> data,
                              uint32_t timeoutMs) override {
        platform::Outcome out;
        sim::ScsiOutcome answer;
        try {
            answer = recorder_->execute(cdb, simDirection(direction, data.size()), data, timeoutMs);
        } catch (const std::exception& e) {
            // Nothing thrown by the recorder leaves this method. The early return skips status,
            // sense and residual, since there is no answer to take them from.
            out.failure = std::string("simulated recorder: ") + e.what();
            return out;
        }
        out.completed = true;
        out.status = answer.status;
        // The smaller of the two sizes bounds the copy, so a long sense is cut to the room in the
        // outcome and a short one is not read past its end.
        out.senseLength = uint8_t(std::min(answer.sense.size(), out.sense.size()));
        std::copy_n(answer.sense.begin(), out.senseLength, out.sense.begin());
        // The residual is the part of the buffer left unmoved: 36 bytes transferred into 2048
        // leave 2012. The inner minimum keeps the unsigned subtraction from wrapping if the
        // recorder reports more than the buffer holds.
        out.residual = uint32_t(data.size() - std::min<size_t>(answer.transferred, data.size()));
        return out;
    }

    std::optional<platform::ScsiAddress> address() override {
        return platform::ScsiAddress{kSimulatedHost, 0, target_, 0};
    }

private:
    std::shared_ptr<sim::Recorder> recorder_;
    int32_t target_;
};

class SimulatedDrive : public platform::LocalDrive {
public:
    explicit SimulatedDrive(std::shared_ptr<sim::Recorder> recorder) : recorder_(std::move(recorder)) {}
    std::unique_ptr<platform::Device> open(int32_t target) override {
        // A device takes its own share of the recorder, so it stays valid even if this drive is
        // destroyed first.
        return std::make_unique<SimulatedDevice>(recorder_, target);
    }

private:
    std::shared_ptr<sim::Recorder> recorder_;
};

bool fileSystemFull(const std::string& discPath) {
    std::error_code ec;
    // A bare name such as d.disc has no parent folder until it is made absolute. If the space
    // query fails, the answer is false and the caller falls back to the plain reason.
    const std::filesystem::space_info room =
        std::filesystem::space(std::filesystem::absolute(discPath, ec).parent_path(), ec);
    return !ec && room.available == 0;
}

// Why a disc did not load, and what the user can do: a disc that is not there is made, one
// on a full file system needs room there; for the rest the reason says it.
platform::LoadedDrive notLoaded(const std::string& discPath, const std::string& why, int number) {
    const std::string problem = "cannot load the simulated disc " + discPath + ": ";
    // Checked before the free space, so a missing disc on a full file system is still reported as
    // missing.
    if (number == kFileNotFound) return {nullptr, problem + why, "make it with: velmora sim new " + discPath, number};
    if (fileSystemFull(discPath))
        return {nullptr, problem + "the file system that holds it is full (" + why + ")",
                "make room on that file system", number};
    return {nullptr, problem + why, {}, number};
}

}  // namespace

platform::DriveSource discSource(std::string discPath) { return {kKind, std::move(discPath)}; }

std::shared_ptr<platform::LocalDrive> localDrive(std::shared_ptr<sim::Recorder> recorder) {
    return std::make_shared<SimulatedDrive>(std::move(recorder));
}

platform::LoadedDrive loadDisc(const std::string& discPath) {
    try {
        return {localDrive(std::shared_ptr<sim::Recorder>(sim::openRecorder(discPath))), {}, {}};
    } catch (const Failure& f) {
        return notLoaded(discPath, f.description(), f.number());
    } catch (const std::exception& e) {
        // These exceptions carry no number of their own, unlike a Failure, so a general file
        // access number stands in.
        return notLoaded(discPath, e.what(), kPathFileAccess);
    }
}

void useSimulatedDrives(platform::DeviceTable& table) { table.registerLoader(kKind, loadDisc); }

void useSimulatedDrives(transport::cCDROM& cdrom) { cdrom.registerLoader(kKind, loadDisc); }

void useSimulatedDrives() { drives::clsManager().registerDriveKind(kKind, loadDisc); }

void attachRecorder(transport::cCDROM& cdrom, char letter, std::shared_ptr<sim::Recorder> recorder,
                    const std::string& name) {
    // The name takes the place of a disc path in the source, but the drive is handed over ready,
    // so no file is opened here.
    cdrom.attach(letter, localDrive(std::move(recorder)), discSource(name));
}

}  // namespace velmora::sim_bridge
