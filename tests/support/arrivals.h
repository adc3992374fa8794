// The commands of several simulated recorders in the order they arrived, with
// when: a recorder that notes each command before it answers it. For the
// tests and the benchmark of burns that run side by side.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/drive.h"

namespace velmora::testing {

struct Arrival {
    char drive;    // the letter the recorder is attached at
    uint8_t opcode;
    double ms;     // since the Arrivals were made
};

class Arrivals {
public:
    void note(char drive, uint8_t opcode) {
        std::lock_guard lock(mutex_);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        all_.push_back({drive, opcode, ms});
    }
    std::vector<Arrival> all() const {
        std::lock_guard lock(mutex_);
        return all_;
    }
    // Those of one drive, in order.
    std::vector<Arrival> of(char drive) const {
        std::vector<Arrival> mine;
        for (const Arrival& a : all())
            if (a.drive == drive) mine.push_back(a);
        return mine;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Arrival> all_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class NotedRecorder : public sim::Recorder {
public:
    NotedRecorder(std::shared_ptr<sim::Drive> drive, char letter, Arrivals& arrivals)
        : drive_(std::move(drive)), letter_(letter), arrivals_(arrivals) {}
    sim::ScsiOutcome execute(std::span<const uint8_t> cdb, sim::DataDirection direction, std::span<uint8_t> data,
                             uint32_t timeoutMs) override {
        arrivals_.note(letter_, cdb[0]);
        return drive_->execute(cdb, direction, data, timeoutMs);
    }
    sim::CommandLog& log() override { return drive_->log(); }

private:
    std::shared_ptr<sim::Drive> drive_;
    char letter_;
    Arrivals& arrivals_;
};

}  // namespace velmora::testing
