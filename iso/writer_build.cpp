// CreateISO: plan the whole image, then write it in one forward pass, checking
// after every stage that it ended where the plan said.
#include <algorithm>
#include <functional>
#include <string>

#include "common/failure.h"
#include "iso/image_output.h"
#include "iso/iso9660_writer.h"
#include "iso/layout.h"
#include "iso/local_fs.h"
#include "iso/records.h"

namespace velmora::iso {

namespace {

constexpr const char* kSource = "clsISO9660Writer.CreateISO";

void expectAt(const ImageOutput& out, int64_t sector, const char* stage) {
    if (out.position() != sector * kSectorSize)
        raise(kInternalError, kSource,
              std::string("the image went astray after ") + stage + ": at byte " + std::to_string(out.position()) +
                  " instead of sector " + std::to_string(sector));
}

// An empty file still takes its sector: one space, then zeros.
void writeEmptyFileSector(ImageOutput& out) {
    const uint8_t space = ' ';
    out.write(&space, 1);
    out.writeZeros(kSectorSize - 1);
}

void padToSector(ImageOutput& out) {
    const int64_t used = out.position() % kSectorSize;
    if (used != 0) out.writeZeros(size_t(kSectorSize - used));
}

}  // namespace

int32_t clsISO9660Writer::ISOSize() const { return estimateImageSize(tree_); }

void clsISO9660Writer::progress(int32_t lngMax, int32_t lngValue) const {
    if (onProgress_) onProgress_(lngMax, lngValue);
}

namespace {

// The stages of one build over one output, each checked against the plan.
class ImageStages {
public:
    ImageStages(ImageOutput& out, Tree& tree, const Layout& layout, const clsISO9660Writer::ProgressHandler& progress)
        : out_(out), tree_(tree), layout_(layout), progress_(progress) {}

    void descriptors(const VolumeIdentifiers& ids, const LocalTime& now) {
        std::vector<uint8_t> sectors(size_t(2) * kSectorSize, 0);
        out_.writeZeros(size_t(kSystemAreaSectors) * kSectorSize);
        encodePrimaryDescriptor(sectors.data(), ids, layout_, now);
        encodeTerminator(sectors.data() + kSectorSize);
        out_.write(sectors);
        expectAt(out_, kTypeMTableSector, "the volume descriptors");
        report();
    }

    void pathTables() {
        out_.write(encodePathTable(tree_, layout_, true));
        expectAt(out_, layout_.typeLTableSector, "the type M path table");
        out_.write(encodePathTable(tree_, layout_, false));
        expectAt(out_, layout_.dirs[0].location, "the type L path table");
        report();
    }

    void directories(const HostYield& yield, const TimeSource& now) {
        std::vector<uint8_t> extent;
        for (size_t i = 0; i < layout_.dirs.size(); ++i) {
            yieldToHost(yield);
            encodeDirectoryExtent(extent, tree_, layout_, i, now());
            out_.write(extent);
            expectAt(out_, int64_t(layout_.dirs[i].location) + layout_.dirs[i].sectors, "a directory extent");
            report();
        }
        expectAt(out_, layout_.firstFileSector, "the directories");
    }

    // Every file gets exactly its recorded size, so a file that changed or
    // cannot be read leaves the others where their records say. Returns what
    // went wrong, naming the first such file; empty when nothing did.
    std::string fileData(const HostYield& yield) {
        std::string first;
        size_t failed = 0;
        for (const FileEntry& f : tree_.files()) {
            yieldToHost(yield);
            const std::string local = f.localPath();
            std::string problem = out_.copyFrom(local, f.Size);
            if (!problem.empty() && failed++ == 0) first = local + " " + problem;
            if (f.Size == 0) writeEmptyFileSector(out_);
            else padToSector(out_);
            expectAt(out_, int64_t(f.Location) + sectorsFor(f.Size), "the data of a file");
            report();
        }
        expectAt(out_, layout_.volumeSpaceSize, "the file data");
        if (failed > 1) first += " (and " + std::to_string(failed - 1) + " more files)";
        return first;
    }

private:
    void report() {
        const auto value = int32_t(out_.position() + 1);
        if (progress_) progress_(std::max(layout_.sizeEstimate, value), value);
    }

    ImageOutput& out_;
    Tree& tree_;
    const Layout& layout_;
    const clsISO9660Writer::ProgressHandler& progress_;
};

}  // namespace

bool clsISO9660Writer::CreateISO(const std::string& strFile, bool bHeaderOnly) {
    // Planned first: a tree that cannot become an image fails before the old file is touched.
    const Layout layout = planImage(tree_);
    removeFileQuietly(strFile);
    if (onStart_) onStart_();
    ImageOutput out(strFile);
    applyLayout(tree_, layout);
    const TimeSource clock = [this] { return now(); };
    ImageStages stages(out, tree_, layout, onProgress_);
    stages.descriptors({systemId_, volumeId_, publisherId_, appId_}, now());
    stages.pathTables();
    stages.directories(yield_, clock);
    const std::string unreadable = bHeaderOnly ? std::string() : stages.fileData(yield_);
    out.close();
    if (!unreadable.empty()) raise(kPathFileAccess, kSource, "the image " + strFile + " is incomplete: " + unreadable);
    progress(1, 1);
    return true;
}

}  // namespace velmora::iso
