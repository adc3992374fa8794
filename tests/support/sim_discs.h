// Simulated discs for tests: a private folder of disc files that is removed
// with the fixture, and recorders on them.
#pragma once

#include <memory>
#include <string>

#include "sim/disc.h"
#include "sim/drive.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

class SimDiscs {
public:
    // Makes a disc (a blank 80-minute CD-R unless told otherwise) and returns its data file.
    std::string make(const std::string& name, const sim::DiscSpec& spec = {}) {
        std::string disc = path(name);
        sim::createDisc(disc, spec);
        return disc;
    }
    std::shared_ptr<sim::Drive> drive(const std::string& name, const sim::DiscSpec& spec = {}) {
        return std::shared_ptr<sim::Drive>(sim::openDrive(make(name, spec)));
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_{"discs"};
};

}  // namespace velmora::testing
