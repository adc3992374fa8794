// Runs a fuzz target without libFuzzer: every file of a seed corpus folder,
// then a fixed run of pseudo-random inputs from a fixed seed, so the same
// inputs are tried on every run.
//
//   replay_<target> CORPUS_DIR [RANDOM_INPUTS] [MAX_RANDOM_SIZE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

// splitmix64: a small generator whose sequence is the same on every platform.
uint64_t nextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int replayCorpus(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return int(files.size());
}

void replayRandom(long count, size_t maxSize) {
    uint64_t state = 0x5645'4C4D'4F52'4131ull;
    std::vector<uint8_t> bytes;
    for (long i = 0; i < count; ++i) {
        bytes.resize(nextRandom(state) % (maxSize + 1));
        for (auto& b : bytes) b = uint8_t(nextRandom(state));
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [RANDOM_INPUTS] [MAX_RANDOM_SIZE]\n", argv[0]);
        return 2;
    }
    const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
    const size_t maxSize = argc > 3 ? size_t(std::strtoul(argv[3], nullptr, 10)) : 512;
    const int seeds = replayCorpus(argv[1]);
    replayRandom(count, maxSize);
    std::printf("%d seeds and %ld random inputs ran\n", seeds, count);
    return 0;
}
