// Simulated discs for tests: a private folder of disc files that is removed
// with the fixture, and recorders on them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "sim/disc.h"
#include "sim/drive.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

// Changes the state of the disc `disc` as `edit` says. Its data file then holds the
// blocks the edited state records as written (as zeros), so that the disc loads.
inline void editDiscState(const std::string& disc, const std::function<void(sim::DiscState&)>& edit) {
    sim::DiscState state = sim::loadDiscState(disc);
    edit(state);
    const uintmax_t needed = uintmax_t(state.recordedEnd()) * 2048;
    if (std::filesystem::file_size(disc) < needed) std::filesystem::resize_file(disc, needed);
    sim::saveDiscState(disc, state);
}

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
