// The block source: the header built stage by stage into memory, checked
// against the layout after every stage, and the runs of the file data.
#include "iso/block_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/failure.h"

namespace velmora::iso {

namespace {

constexpr const char* kSource = "clsISO9660Writer.CreateISO";
// The first byte of an empty file's block (see completeRun).
constexpr uint8_t kEmptyFileMark = 0x20;

[[noreturn]] void raiseAstray(const char* source, const char* stage, int64_t reached, int64_t sector) {
    raise(kInternalError, source,
          std::string("the image went astray after ") + stage + ": at byte " + std::to_string(reached) +
              " instead of sector " + std::to_string(sector));
}

// The header's bytes, one stage after another, each stage checked against the plan.
class HeaderStages {
public:
    HeaderStages(const Tree& tree, const Layout& layout, const HeaderContent& content)
        : tree_(tree), layout_(layout), content_(content) {
        bytes_.reserve(size_t(layout.firstFileSector) * kSectorSize);
    }

    std::vector<uint8_t> build() {
        descriptors();
        pathTables();
        directories();
        expectAt(layout_.firstFileSector, "the directories");
        return std::move(bytes_);
    }

private:
    // The system area stays zeros; the descriptors are encoded in place, the terminator last.
    void descriptors() {
        bytes_.resize(size_t(kSystemAreaSectors + layout_.descriptorSectors) * kSectorSize, 0);
        uint8_t* next = bytes_.data() + size_t(kPrimaryDescriptorSector) * kSectorSize;
        encodePrimaryDescriptor(next, content_.ids, layout_, content_.volumeDate);
        if (layout_.joliet) encodeJolietDescriptor(next += kSectorSize, content_.ids, layout_, content_.volumeDate);
        encodeTerminator(next + kSectorSize);
        expectAt(layout_.primary.typeMTableSector, "the volume descriptors");
        report();
    }

    // The primary tables, then Joliet's; one report for all.
    void pathTables() {
        for (const Hierarchy* h : hierarchies()) {
            append(encodePathTable(*h, tree_, layout_, true));
            expectAt(h->typeLTableSector, "a type M path table");
            append(encodePathTable(*h, tree_, layout_, false));
            expectAt(int64_t(h->typeLTableSector) + h->pathTableSectors, "a type L path table");
        }
        report();
    }

    // Each directory's primary extent, then its Joliet extent: the host yields
    // and progress is reported once per directory of the tree.
    void directories() {
        std::vector<uint8_t> extent;
        for (const Hierarchy* h : hierarchies()) {
            const bool primary = h == &layout_.primary;
            for (size_t i = 0; i < h->dirs.size(); ++i) {
                if (primary) yieldToHost(content_.yield);
                const LocalTime now = content_.recordingClock ? content_.recordingClock() : localNow();
                encodeDirectoryExtent(extent, *h, tree_, layout_, i, now);
                append(extent);
                expectAt(int64_t(h->dirs[i].location) + h->dirs[i].sectors, "a directory extent");
                if (primary) report();
            }
        }
    }

    std::vector<const Hierarchy*> hierarchies() const {
        if (layout_.joliet) return {&layout_.primary, &layout_.jolietTree};
        return {&layout_.primary};
    }
    void append(const std::vector<uint8_t>& piece) { bytes_.insert(bytes_.end(), piece.begin(), piece.end()); }
    void expectAt(int64_t sector, const char* stage) const {
        if (int64_t(bytes_.size()) != sector * kSectorSize) raiseAstray(kSource, stage, int64_t(bytes_.size()), sector);
    }
    void report() const { reportBuilt(content_.progress, layout_, int64_t(bytes_.size())); }

    const Tree& tree_;
    const Layout& layout_;
    const HeaderContent& content_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

int64_t BlockRun::dataIn(int64_t at, int64_t length) const {
    return std::clamp<int64_t>(dataBytes - at, 0, std::max<int64_t>(length, 0));
}

void completeRun(const BlockRun& run, int64_t at, std::span<uint8_t> out, size_t given) {
    if (given >= out.size()) return;
    std::memset(out.data() + given, 0, out.size() - given);
    // An empty file still takes its block, and its block is not all zeros: the
    // image has always recorded one space there, and a track must equal the image.
    if (run.dataBytes == 0 && !run.held && at + int64_t(given) == 0) out[given] = kEmptyFileMark;
}

void expectRunEnd(const BlockRun& run, int64_t reached, const char* source) {
    if (reached != int64_t(run.end()) * kSectorSize)
        raiseAstray(source, run.held ? "the header" : "the data of a file", reached, run.end());
}

void reportBuilt(const BuildProgress& progress, const Layout& layout, int64_t done) {
    const auto value = int32_t(done + 1);
    if (progress) progress(std::max(layout.sizeEstimate, value), value);
}

BlockSource::BlockSource(const Tree& tree, const Layout& layout, const HeaderContent& content)
    : imageStart_(layout.imageStart), blocks_(layout.volumeSpaceSize) {
    auto header = std::make_shared<const std::vector<uint8_t>>(HeaderStages(tree, layout, content).build());
    runs_.reserve(layout.files.size() + 1);
    runs_.push_back({0, layout.firstFileSector, {}, header, int64_t(header->size())});
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const FileEntry& f = *layout.files[i];
        if (f.recorded()) continue;  // its data is on the disc already
        runs_.push_back({layout.fileLocations[i], int32_t(sectorsFor(f.Size)), f.localPath(), nullptr, f.Size});
    }
}

BlockSource BlockSource::ofImageFile(const std::string& imagePath, int32_t imageStart, int32_t blocks, int64_t bytes) {
    BlockSource source;
    source.imageStart_ = imageStart;
    source.blocks_ = blocks;
    source.runs_.push_back({0, blocks, imagePath, nullptr, bytes});
    return source;
}

BlockRun BlockSource::wholeImage(const std::string& imagePath) const {
    return {0, blocks_, imagePath, nullptr, int64_t(blocks_) * kSectorSize};
}

}  // namespace velmora::iso
