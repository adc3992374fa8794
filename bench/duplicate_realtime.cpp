// One file list onto N simulated CD-Rs at once, each paced at SPEED in real time
// (its laser takes data out of its 2 MiB buffer at that rate): prints each drive's
// lowest buffer fill and result, the wall time, and what the shared reads read
// against the files' size (each file read once: the same figure), with the most
// the ring held.
//
// usage: duplicate_realtime FOLDER SPEED DRIVES FILE...   (FOLDER receives the discs; SPEED as 52 for 52x)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "burn/duplicate.h"
#include "iso/iso9660_writer.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"

using namespace velmora;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double kOneX = 176.4;         // kB/s
constexpr int32_t kTopSpeedKBs = 8467;  // 48x, the recorder's fastest write speed

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: duplicate_realtime FOLDER SPEED DRIVES FILE...\n");
        return 2;
    }
    const double speed = std::atof(argv[2]);
    const int count = std::atoi(argv[3]);
    burn::DuplicateJob::Settings settings;
    std::vector<std::shared_ptr<sim::Drive>> recorders;
    for (int i = 0; i < count; ++i) {
        const std::string disc = (std::filesystem::path(argv[1]) / ("copy" + std::to_string(i) + ".disc")).string();
        for (const char* suffix : {"", ".json", ".lock"}) std::filesystem::remove(disc + suffix);
        sim::createDisc(disc, sim::DiscSpec{});
        sim::RecorderOptions options;
        // The recorder burns at its 48x top speed times this factor: SPEED in real time.
        options.speedFactor = speed * kOneX / kTopSpeedKBs;
        recorders.push_back(sim::openDrive(disc, options));
        const char letter = char('P' + i);
        sim_bridge::attachRecorder(transport::sharedCDROM(), letter, recorders.back());
        settings.drives.push_back(std::string(1, letter));
    }
    int64_t fileBytes = 0;
    for (int i = 4; i < argc; ++i) {
        settings.inputs.push_back(argv[i]);
        fileBytes += int64_t(std::filesystem::file_size(argv[i]));
    }
    settings.speed = kTopSpeedKBs;
    settings.eject = false;
    settings.describe = [](iso::clsISO9660Writer& image) { image.setVolumeID("COPIES"); };
    burn::DuplicateJob job(std::move(settings), {});
    const Steady::time_point start = Steady::now();
    const burn::DuplicateJob::Outcome outcome = job.run();
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    if (outcome.refused) {
        std::fprintf(stderr, "refused: %s\n", outcome.refusal.c_str());
        return 1;
    }
    bool underrun = false;
    for (int i = 0; i < count; ++i) {
        const burn::DuplicateJob::DriveOutcome& d = outcome.drives[size_t(i)];
        const uint32_t lowest = recorders[size_t(i)]->lowestBufferFillBytes();
        underrun = underrun || lowest == 0;
        std::printf("drive %s: %s, %d blocks, lowest buffer fill %u KiB of %u KiB (%.0f%%), read itself %.1f MB\n",
                    d.letter.c_str(), burn::resultName(d.result), int(d.blocks), lowest / 1024,
                    recorders[size_t(i)]->bufferCapacityBytes() / 1024,
                    100.0 * lowest / recorders[size_t(i)]->bufferCapacityBytes(), double(d.ownReadBytes) / 1e6);
    }
    int64_t read = 0, opens = 0;
    for (const auto& [path, r] : outcome.reads.files) {
        read += r.bytesRead;
        opens += r.opens;
    }
    std::printf("wall %.1f s for %d drives at %.0fx; files %.1f MB, read %.1f MB in %lld opens of %zu files; "
                "ring peak %.1f MiB (bound %.1f MiB)\n",
                wall, count, speed, double(fileBytes) / 1e6, double(read) / 1e6, static_cast<long long>(opens),
                outcome.reads.files.size(), double(outcome.reads.peakHeldBytes) / (1 << 20),
                double(outcome.ringBoundBytes) / (1 << 20));
    return outcome.allSucceeded() && !underrun ? 0 : 1;
}
