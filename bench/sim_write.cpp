// Unpaced WRITE(10) throughput of the simulated recorder: a blank CD-R takes a
// track in 20-block (40,960-byte) commands, as a burn sends it. Prints one line
// per repetition and the medians, in MB/s (10^6 bytes per second).
//
// usage: sim_write_bench FOLDER [MEGABYTES] [REPETITIONS]   (defaults 700, 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/bytes.h"
#include "sim/disc.h"
#include "sim/drive.h"

using namespace velmora::sim;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Sorts its own copy, so the caller's values keep their run order. Five values give the third;
// four give the mean of the second and third.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool good(Drive& d, std::vector<uint8_t> cdb, DataDirection dir, std::span<uint8_t> data) {
    return d.execute(cdb, dir, data, 10000).status == 0;
}

// Returns {seconds of the WRITE loop, seconds including SYNCHRONIZE CACHE (track close, fsync)}.
std::pair<double, double> burnOnce(const std::string& path, uint32_t blocks) {
    createDisc(path, DiscSpec{});
    std::unique_ptr<Drive> drive = openDrive(path);
    std::vector<uint8_t> page(60, 0);
    // The header's mode data length is reserved in MODE SELECT and stays zero.
    page[8] = 0x05, page[9] = 0x32, page[10] = 0x41, page[11] = 0x04, page[12] = 0x08, page[23] = 150;
    if (!good(*drive, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataDirection::ToDevice, page)) std::exit(1);
    std::vector<uint8_t> data(20 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
    std::vector<uint8_t> cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0};
    Clock::time_point start = Clock::now();
    for (uint32_t lba = 0; lba < blocks; lba += 20) {
        velmora::bytes::putBe32(&cdb[2], lba);
        if (!good(*drive, cdb, DataDirection::ToDevice, data)) {
            std::fprintf(stderr, "WRITE at %u failed\n", lba);
            std::exit(1);
        }
    }
    double writing = seconds(start);
    if (!good(*drive, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, {})) std::exit(1);
    return {writing, seconds(start)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [MEGABYTES] [REPETITIONS]\n", argv[0]);
        return 2;
    }
    std::string path = (std::filesystem::path(argv[1]) / "bench.disc").string();
    double megabytes = argc > 2 ? std::atof(argv[2]) : 700;
    int reps = argc > 3 ? std::atoi(argv[3]) : 5;
    // Cut down to whole commands: 700 MB gives 17,089 commands, or 341,780 blocks. The rates use
    // the 699,965,440 bytes really sent, not the requested size.
    uint32_t blocks = uint32_t(megabytes * 1e6 / 40960) * 20;
    double bytes = double(blocks) * 2048;
    std::vector<double> writeRates, totalRates;
    // At most 20,000 blocks, or 1,000 commands; its times are discarded.
    burnOnce(path, std::min<uint32_t>(blocks, 20000));  // warm up
    for (int i = 0; i < reps; ++i) {
        auto [writing, total] = burnOnce(path, blocks);
        writeRates.push_back(bytes / writing / 1e6);
        totalRates.push_back(bytes / total / 1e6);
        std::printf("run %d: %.0f MB in %.3f s writing (%.0f MB/s), %.3f s with the track close (%.0f MB/s)\n", i + 1,
                    bytes / 1e6, writing, writeRates.back(), total, totalRates.back());
    }
    // The command count is for one run, not the sum over the repetitions.
    std::printf("median WRITE(10) MB/s %.0f\nmedian with close MB/s %.0f\ncommands %u\n", median(writeRates),
                median(totalRates), blocks / 20);
    // burnOnce() has destroyed its drive by the time it returns, so no drive object still uses
    // these files.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".json");
    return 0;
}
