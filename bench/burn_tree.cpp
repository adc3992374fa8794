// A burn of a whole tree (folders taken with everything below them, files into
// the root), timed phase by phase: adding the files, the header, and sending
// the session. Onto one of:
//   sink   a drive that costs nothing (bench/sink_drive.h): the session's blocks
//          streamed as a burn streams them, the drive conversation left out
//   sim    an unpaced simulated CD-R made at DISC, written and closed as by a burn
//   test   the same with the recorder in test mode (nothing recorded)
// Prints the times and the files, blocks and commands; exits 1 when the burn failed.
//
// usage: burn_tree sink|sim|test DISC PATH...   (DISC: the simulated disc, or the header file for sink)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/sink_drive.h"
#include "iso/iso9660_writer.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"
#include "writer/data_writer.h"
#include "writer/image_stream.h"

using namespace velmora;
using Steady = std::chrono::steady_clock;

namespace {

constexpr char kLetter = 'T';

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// The session's blocks streamed to a sink from block 0: the header, then the files.
bool streamToSink(iso::clsISO9660Writer& image, const std::string& headerFile, double& header, int64_t& blocks) {
    const Steady::time_point start = Steady::now();
    const iso::BlockSource source = image.CreateISOSource(headerFile, true);
    header = since(start);
    bench::SinkDrive sink;
    writer::ImageStream::Settings settings;
    settings.drive = &sink;
    settings.totalSectors = source.blocks();
    writer::ImageStream stream(std::move(settings));
    int32_t address = 0;
    const writer::StreamEnd end = stream.send(source.runs(), address);
    if (end != writer::StreamEnd::Sent) std::fprintf(stderr, "the stream ended early: %s\n", stream.problem().c_str());
    blocks = address;
    std::filesystem::remove(headerFile);
    return end == writer::StreamEnd::Sent;
}

bool burnOnRecorder(const std::shared_ptr<iso::clsISO9660Writer>& image, const std::string& disc, bool test,
                    int64_t& blocks) {
    sim::createDisc(disc, sim::DiscSpec{});
    sim_bridge::attachRecorder(transport::sharedCDROM(), kLetter, sim::openDrive(disc, sim::RecorderOptions{}));
    writer::clsCDDataWriter cd;
    cd.ISOClass(image);
    cd.OnTheFly(true);
    cd.NextSessionAllowed(true);
    cd.EjectAfterWrite(false);
    cd.TestMode(test);
    cd.TempDir(std::filesystem::path(disc).parent_path().string());
    const int32_t result = cd.WriteISOtoCD(*transport::sharedCDROM().drive(std::string(1, kLetter)));
    if (result != writer::kResultSuccess) std::fprintf(stderr, "the burn ended with %d: %s\n", int(result), cd.LastProblem().c_str());
    blocks = cd.TotalSectors();
    return result == writer::kResultSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 4 || (mode != "sink" && mode != "sim" && mode != "test")) {
        std::fprintf(stderr, "usage: burn_tree sink|sim|test DISC PATH...\n");
        return 2;
    }
    const std::string disc = std::filesystem::absolute(argv[2]).string();
    const Steady::time_point start = Steady::now();
    auto image = std::make_shared<iso::clsISO9660Writer>();
    for (int i = 3; i < argc; ++i) {
        const std::string path = std::filesystem::absolute(argv[i]).lexically_normal().string();
        const bool added = std::filesystem::is_directory(path) ? image->AddDir(path, "\\") : image->AddFile(path, "\\");
        if (!added) {
            std::fprintf(stderr, "not added: %s\n", argv[i]);
            return 1;
        }
    }
    const double adding = since(start);
    double header = 0;
    int64_t blocks = 0;
    const Steady::time_point sending = Steady::now();
    const bool ok = mode == "sink" ? streamToSink(*image, disc, header, blocks)
                                   : burnOnRecorder(image, disc, mode == "test", blocks);
    const double burning = since(sending);
    std::printf("%s: %zu files, %lld blocks; adding %.3f s, %s %.3f s, total %.3f s\n", mode.c_str(),
                image->tree().fileCount(), (long long)blocks, adding,
                mode == "sink" ? "header + stream" : "burn", burning, since(start));
    if (mode == "sink") std::printf("  of which the header %.3f s\n", header);
    return ok ? 0 : 1;
}
