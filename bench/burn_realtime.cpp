// A burn at the recorder's real pace: the data disc writer sends FILES to a
// simulated CD-R whose laser takes data out of its 2 MiB buffer at SPEED times
// 1x in real time, and the drive notes the least its buffer held whenever new
// data arrived. Prints that lowest fill, how often the buffer ran empty while
// burning (each an underrun a drive without underrun protection would not
// survive; this one has it, as the writer asks for it), and the times of
// writing and closing; fails on any underrun.
//
// usage: burn_realtime FOLDER SPEED FILE...   (FOLDER receives the disc; SPEED as 52 for 52x)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "iso/iso9660_writer.h"
#include "mmc/device_control.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"
#include "writer/data_writer.h"

using namespace velmora;
using Steady = std::chrono::steady_clock;

namespace {

constexpr char kLetter = 'W';
constexpr double kOneX = 176.4;  // kB/s
constexpr int32_t kTopSpeedKBs = 8467;  // 48x, the recorder's fastest write speed

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: burn_realtime FOLDER SPEED FILE...\n");
        return 2;
    }
    const std::string disc = (std::filesystem::path(argv[1]) / "realtime.disc").string();
    const double speed = std::atof(argv[2]);
    sim::createDisc(disc, sim::DiscSpec{});
    sim::RecorderOptions options;
    // The recorder burns at its 48x top speed times this factor: SPEED in real time.
    options.speedFactor = speed * kOneX / kTopSpeedKBs;
    std::shared_ptr<sim::Drive> drive = sim::openDrive(disc, options);
    sim_bridge::attachRecorder(transport::sharedCDROM(), kLetter, drive);
    transport::Drive& id = *transport::sharedCDROM().drive(std::string(1, kLetter));
    if (!mmc::SetCDSpeed(id, 65535, kTopSpeedKBs, false)) std::fprintf(stderr, "SET CD SPEED failed\n");

    auto image = std::make_shared<iso::clsISO9660Writer>();
    for (int i = 3; i < argc; ++i)
        if (!image->AddFile(argv[i], "\\")) std::fprintf(stderr, "not added: %s\n", argv[i]);
    writer::clsCDDataWriter cd;
    cd.ISOClass(image);
    cd.OnTheFly(true);
    cd.NextSessionAllowed(true);
    cd.EjectAfterWrite(false);
    const Steady::time_point start = Steady::now();
    double writing = 0;
    cd.events.ClosingSession = [&] { writing = since(start); };
    const int32_t result = cd.WriteISOtoCD(id);
    const double total = since(start);

    const uint32_t lowest = drive->lowestBufferFillBytes();
    const uint32_t emptied = drive->bufferRanEmptyCount();
    std::printf("result %d; %d blocks at %.0fx; writing %.1f s, closing %.1f s\n", int(result),
                int(cd.TotalSectors()), speed, writing, total - writing);
    std::printf("lowest buffer fill while burning: %u KiB of %u KiB (%.0f%%)\n", lowest / 1024,
                drive->bufferCapacityBytes() / 1024, 100.0 * lowest / drive->bufferCapacityBytes());
    std::printf("buffer ran empty while burning: %u times%s\n", emptied,
                emptied ? " (an underrun each, on a drive without underrun protection)" : "");
    return result == writer::kResultSuccess && emptied == 0 ? 0 : 1;
}
