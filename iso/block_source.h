// The blocks of a planned session in the order a track holds them: the header
// (system area, volume descriptors, path tables, directory extents), then the
// data of every file padded to whole blocks, an empty file as one block. It is
// the one producer of those bytes: the image file and the stream to a recorder
// both take what it yields, so a track is byte for byte the image of the same
// tree at the same start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/host_yield.h"
#include "iso/layout.h"
#include "iso/local_time.h"
#include "iso/records.h"
#include "iso/tree.h"

namespace velmora::iso {

// A run of consecutive blocks: the header, whose bytes the source holds, or
// the data of one local file followed by what completes its last block.
// A run is a value of its own, so it stays valid whatever happens to the tree.
struct BlockRun {
    int32_t block = 0;  // the first, counted from the image's sector 0
    int32_t blocks = 0;
    std::string localPath;                             // the file the data is read from; empty when held
    std::shared_ptr<const std::vector<uint8_t>> held;  // all the run's bytes, when the source holds them
    int64_t dataBytes = 0;                             // how many bytes are held, or the file's recorded size

    int64_t bytes() const { return int64_t(blocks) * kSectorSize; }
    int32_t end() const { return block + blocks; }
    // Of the run's bytes [at, at + length), how many are the file's data.
    int64_t dataIn(int64_t at, int64_t length) const;
};

// Completes the run's bytes [at, at + out.size()) in `out`, of which the first
// `given` came from the file: zeros where the file gave less than its recorded
// size, then zeros to the end of its last block; the block of an empty file
// starts with one space (20h). The one home of what follows a file's data.
void completeRun(const BlockRun& run, int64_t at, std::span<uint8_t> out, size_t given);

// Raises an internal failure from `source` unless whoever took the run's blocks
// stands `reached` bytes past the image's sector 0, where the run ends.
void expectRunEnd(const BlockRun& run, int64_t reached, const char* source);

using BuildProgress = std::function<void(int32_t lngMax, int32_t lngValue)>;
// Progress of a build with `done` bytes of the image behind it: the value is
// done + 1, the maximum the layout's estimate or the value when larger.
void reportBuilt(const BuildProgress& progress, const Layout& layout, int64_t done);

// What goes into the header besides the layout.
struct HeaderContent {
    VolumeIdentifiers ids;
    LocalTime volumeDate;       // the four dates of the volume descriptors
    TimeSource recordingClock;  // read for each directory extent
    HostYield yield;            // before each directory
    BuildProgress progress;     // after the descriptors, the path tables and each directory
};

class BlockSource {
public:
    // Builds the header of the session `layout` plans for `tree`, checking
    // after every stage that it ended where the layout said; the files are
    // read only by whoever takes their runs. The tree must not change while
    // this runs; afterwards the source no longer looks at it.
    BlockSource(const Tree& tree, const Layout& layout, const HeaderContent& content);

    int32_t imageStart() const { return imageStart_; }
    // Blocks of the whole session: the volume space size.
    int32_t blocks() const { return blocks_; }
    // The header, then every file in file-list order; each run starts where the one before it ends.
    const std::vector<BlockRun>& runs() const { return runs_; }
    const BlockRun& header() const { return runs_.front(); }
    // The whole session as one run read from an image file that holds it all
    // (what CreateISO wrote from this source).
    BlockRun wholeImage(const std::string& imagePath) const;
    // An image file built elsewhere, for a session at `imageStart`, as the one run of its
    // `bytes`: what a burn of an existing image sends.
    static BlockSource ofImageFile(const std::string& imagePath, int32_t imageStart, int32_t blocks, int64_t bytes);

private:
    BlockSource() = default;

    int32_t imageStart_ = 0;
    int32_t blocks_ = 0;
    std::vector<BlockRun> runs_;
};

}  // namespace velmora::iso
