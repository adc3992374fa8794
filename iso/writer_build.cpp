// CreateISO: plan the whole image, then write it in one forward pass, checking
// after every stage that it ended where the plan said.
#include <algorithm>
#include <functional>
#include <string>

#include "common/failure.h"
#include "common/safe_file.h"
#include "iso/image_output.h"
#include "iso/iso9660_writer.h"
#include "iso/layout.h"
#include "iso/local_fs.h"
#include "iso/paths.h"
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

int32_t clsISO9660Writer::ImageSectors() const {
    return planImage(tree_, {joliet_, playerSafe_, 0}).volumeSpaceSize;
}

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
        std::vector<uint8_t> sectors(size_t(layout_.descriptorSectors) * kSectorSize, 0);
        out_.writeZeros(size_t(kSystemAreaSectors) * kSectorSize);
        uint8_t* next = sectors.data();
        encodePrimaryDescriptor(next, ids, layout_, now);
        if (layout_.joliet) encodeJolietDescriptor(next += kSectorSize, ids, layout_, now);
        encodeTerminator(next + kSectorSize);
        out_.write(sectors);
        expectAt(out_, layout_.primary.typeMTableSector, "the volume descriptors");
        report();
    }

    // The primary tables, then Joliet's; one report for all.
    void pathTables() {
        for (const Hierarchy* h : hierarchies()) {
            out_.write(encodePathTable(*h, tree_, layout_, true));
            expectAt(out_, h->typeLTableSector, "a type M path table");
            out_.write(encodePathTable(*h, tree_, layout_, false));
            expectAt(out_, int64_t(h->typeLTableSector) + h->pathTableSectors, "a type L path table");
        }
        report();
    }

    // Each directory's primary extent, then its Joliet extent: the host yields
    // and progress is reported once per directory of the tree.
    void directories(const HostYield& yield, const TimeSource& now) {
        std::vector<uint8_t> extent;
        for (const Hierarchy* h : hierarchies()) {
            for (size_t i = 0; i < h->dirs.size(); ++i) {
                const bool primary = h == &layout_.primary;
                if (primary) yieldToHost(yield);
                encodeDirectoryExtent(extent, *h, tree_, layout_, i, now());
                out_.write(extent);
                expectAt(out_, int64_t(h->dirs[i].location) + h->dirs[i].sectors, "a directory extent");
                if (primary) report();
            }
        }
        expectAt(out_, layout_.firstFileSector, "the directories");
    }

    // Every file must give exactly its recorded size, which its records and
    // the locations of the files after it depend on. Returns what went wrong,
    // naming the first file that did not; empty when every file did.
    std::string fileData(const HostYield& yield) {
        for (const FileEntry& f : tree_.files()) {
            yieldToHost(yield);
            const std::string local = f.localPath();
            std::string problem = out_.copyFrom(local, f.Size);
            if (!problem.empty()) return local + " " + problem;
            if (f.Size == 0) writeEmptyFileSector(out_);
            else padToSector(out_);
            expectAt(out_, int64_t(f.Location) + sectorsFor(f.Size), "the data of a file");
            report();
        }
        expectAt(out_, layout_.volumeSpaceSize, "the file data");
        return {};
    }

private:
    std::vector<const Hierarchy*> hierarchies() const {
        if (layout_.joliet) return {&layout_.primary, &layout_.jolietTree};
        return {&layout_.primary};
    }
    void report() {
        const auto value = int32_t(out_.position() + 1);
        if (progress_) progress_(std::max(layout_.sizeEstimate, value), value);
    }

    ImageOutput& out_;
    Tree& tree_;
    const Layout& layout_;
    const clsISO9660Writer::ProgressHandler& progress_;
};

// The output replaces an image, never one of the files it is made of: a
// header-only build would leave the disc writer the header in that file's place.
void refuseOwnInput(const Tree& tree, const std::string& output) {
    const auto out = identityOf(output);
    if (!out) return;
    const std::string name = localName(output);
    for (const FileEntry& f : tree.files()) {
        // Only a file of the output's name or length can be the output.
        if (f.Name != name && f.Size != out->length) continue;
        const std::string local = f.localPath();
        if (identityOf(local) == out)
            raise(kPathFileAccess, kSource, "the output " + output + " is one of the files to put into the image (" + local + ")");
    }
}

}  // namespace

bool clsISO9660Writer::CreateISO(const std::string& strFile, bool bHeaderOnly) {
    // Planned and checked first: a tree that cannot become an image, or an
    // output that must not be replaced, fails before anything is touched.
    const Layout layout = planImage(tree_, {joliet_, playerSafe_, imageStart_});
    if (std::string why = whyNotReplaceable(strFile); !why.empty()) raise(kPathFileAccess, kSource, why);
    refuseOwnInput(tree_, strFile);
    if (onStart_) onStart_();
    // Written beside the output; an old image is replaced only by a complete new one.
    ImageOutput out(strFile);
    applyLayout(tree_, layout);
    const TimeSource clock = [this] { return now(); };
    ImageStages stages(out, tree_, layout, onProgress_);
    stages.descriptors({systemId_, volumeId_, publisherId_, appId_}, now());
    stages.pathTables();
    stages.directories(yield_, clock);
    const std::string unreadable = bHeaderOnly ? std::string() : stages.fileData(yield_);
    if (!unreadable.empty()) raise(kPathFileAccess, kSource, "the image " + strFile + " was not written: " + unreadable);
    out.close();
    progress(1, 1);
    return true;
}

void clsISO9660Writer::setImageStart(int32_t block) {
    if (block < 0) raise(kInvalidArgument, "clsISO9660Writer.ImageStart", "the image start " + std::to_string(block) + " is no block address");
    imageStart_ = block;
}

}  // namespace velmora::iso
