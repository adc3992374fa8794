// Simulated discs for transport tests: a private folder of disc files that is
// removed with the fixture, and recorders on them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/disc.h"
#include "sim/drive.h"

namespace velmora::testing {

class SimDiscs {
public:
    SimDiscs() {
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-transport-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(dir_);
    }
    ~SimDiscs() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SimDiscs(const SimDiscs&) = delete;
    SimDiscs& operator=(const SimDiscs&) = delete;

    // Makes a disc (a blank 80-minute CD-R unless told otherwise) and returns its data file.
    std::string make(const std::string& name, const sim::DiscSpec& spec = {}) {
        std::string path = (dir_ / name).string();
        sim::createDisc(path, spec);
        return path;
    }
    std::shared_ptr<sim::Drive> drive(const std::string& name, const sim::DiscSpec& spec = {}) {
        return std::shared_ptr<sim::Drive>(sim::openDrive(make(name, spec)));
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

}  // namespace velmora::testing
