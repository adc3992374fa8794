// CreateISO: plan the whole image, build its block source, then write what the
// source yields in one forward pass, checking after every run that it ended
// where the plan said.
#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>

#include "common/failure.h"
#include "common/safe_file.h"
#include "iso/block_source.h"
#include "iso/image_output.h"
#include "iso/iso9660_writer.h"
#include "iso/layout.h"
#include "iso/local_fs.h"
#include "iso/paths.h"
#include "iso/records.h"

namespace velmora::iso {

namespace {

constexpr const char* kSource = "clsISO9660Writer.CreateISO";

// What follows a file's data to the end of its run, as the block source completes it.
void writeTail(ImageOutput& out, const BlockRun& run) {
    std::array<uint8_t, kSectorSize> block{};
    for (int64_t at = run.dataBytes; at < run.bytes();) {
        const auto piece = std::span(block).first(size_t(std::min<int64_t>(run.bytes() - at, kSectorSize)));
        completeRun(run, at, piece, 0);
        out.write(piece.data(), piece.size());
        at += int64_t(piece.size());
    }
}

// Writes the runs of the source in order (the header alone with `headerOnly`),
// checking after each that the image ends where the run does. Every file must
// give exactly its recorded size, which its records and the locations of the
// files after it depend on. Returns what went wrong, naming the first file that
// did not; empty when every file did.
std::string writeRuns(ImageOutput& out, const BlockSource& source, const Layout& layout, bool headerOnly,
                      const HostYield& yield, const clsISO9660Writer::ProgressHandler& progress) {
    for (const BlockRun& run : source.runs()) {
        if (run.held) {
            out.write(*run.held);
        } else {
            yieldToHost(yield);
            std::string problem = out.copyFrom(run.localPath, run.dataBytes);
            if (!problem.empty()) return run.localPath + " " + problem;
            writeTail(out, run);
        }
        expectRunEnd(run, out.position(), kSource);
        if (headerOnly) return {};
        if (!run.held) reportBuilt(progress, layout, out.position());
    }
    if (out.position() != int64_t(source.blocks()) * kSectorSize)
        raise(kInternalError, kSource, "the image ended at byte " + std::to_string(out.position()) +
                                           " instead of sector " + std::to_string(source.blocks()));
    return {};
}

}  // namespace

int32_t clsISO9660Writer::ISOSize() const { return estimateImageSize(tree_); }

// The image's size does not depend on where it starts: the plan of the build is asked.
int32_t clsISO9660Writer::ImageSectors() const {
    return plannedLayout({joliet_, playerSafe_, imageStart_, jolietLongest()})->volumeSpaceSize;
}

// Joliet names do not depend on where the image starts either.
std::vector<NameChange> clsISO9660Writer::JolietNameChanges(bool playerSafe, size_t jolietLongest) const {
    return jolietNameChanges(tree_, *plannedLayout({true, playerSafe, imageStart_, jolietLongest}));
}

std::shared_ptr<const Layout> clsISO9660Writer::plannedLayout(const ImageOptions& options) const {
    const std::lock_guard lock(plannedMutex_);
    const ImageOptions& o = planned_.options;
    const bool same = planned_.layout && planned_.treeRevision == tree_.revision() && o.joliet == options.joliet &&
                      o.playerSafe == options.playerSafe && o.imageStart == options.imageStart &&
                      o.jolietLongest == options.jolietLongest;
    if (!same) planned_ = {tree_.revision(), options, std::make_shared<const Layout>(planImage(tree_, options))};
    return planned_.layout;
}

std::shared_ptr<const Layout> clsISO9660Writer::takePlannedLayout(const ImageOptions& options) {
    std::shared_ptr<const Layout> layout = plannedLayout(options);
    const std::lock_guard lock(plannedMutex_);
    planned_.layout.reset();
    return layout;
}

void clsISO9660Writer::progress(int32_t lngMax, int32_t lngValue) const {
    if (onProgress_) onProgress_(lngMax, lngValue);
}

namespace {

// The output replaces an image, never one of the files it is made of: a
// header-only build would leave the disc writer the header in that file's place.
void refuseOwnInput(const Tree& tree, const std::string& output) {
    const auto out = identityOf(output);
    if (!out) return;
    const std::string name = localName(output);
    for (const FileEntry& f : tree.files()) {
        // Only a file of the output's name or length can be the output.
        if (f.recorded()) continue;
        if (f.Name != name && f.Size != out->length) continue;
        const std::string local = f.localPath();
        if (identityOf(local) == out)
            raise(kPathFileAccess, kSource, "the output " + output + " is one of the files to put into the image (" + local + ")");
    }
}

}  // namespace

bool clsISO9660Writer::CreateISO(const std::string& strFile, bool bHeaderOnly) {
    CreateISOSource(strFile, bHeaderOnly);
    return true;
}

BlockSource clsISO9660Writer::CreateISOSource(const std::string& strFile, bool bHeaderOnly) {
    if (busy()) raiseWhileBusy("CreateISO");
    const BusyScope busy(*this);
    // Planned and checked first: a tree that cannot become an image, or an
    // output that must not be replaced, fails before anything is touched.
    // The build is the plan's last user: its entries are placed from it, which changes the tree.
    const std::shared_ptr<const Layout> planned = takePlannedLayout({joliet_, playerSafe_, imageStart_, jolietLongest()});
    const Layout& layout = *planned;
    if (joliet_ && onJolietNames_) onJolietNames_(jolietNameChanges(tree_, layout));
    if (std::string why = whyNotReplaceable(strFile); !why.empty()) raise(kPathFileAccess, kSource, why);
    refuseOwnInput(tree_, strFile);
    if (onStart_) onStart_();
    // Written beside the output; an old image is replaced only by a complete new one.
    ImageOutput out(strFile);
    applyLayout(tree_, layout);
    const HeaderContent content{{systemId_, volumeId_, publisherId_, appId_}, now(), [this] { return now(); }, yield_,
                                onProgress_};
    BlockSource source(tree_, layout, content);
    const std::string unreadable = writeRuns(out, source, layout, bHeaderOnly, yield_, onProgress_);
    if (!unreadable.empty()) raise(kPathFileAccess, kSource, "the image " + strFile + " was not written: " + unreadable);
    out.close();
    progress(1, 1);
    return source;
}

void clsISO9660Writer::setImageStart(int32_t block) {
    if (busy() && block != imageStart_) raiseWhileBusy("ImageStart");
    if (block < 0) raise(kInvalidArgument, "clsISO9660Writer.ImageStart", "the image start " + std::to_string(block) + " is no block address");
    imageStart_ = block;
}

void clsISO9660Writer::setJoliet(bool on) {
    if (busy() && on != joliet_) raiseWhileBusy("Joliet");
    joliet_ = on;
}

void clsISO9660Writer::setJolietLongNames(bool on) {
    if (busy() && on != jolietLong_) raiseWhileBusy("JolietLongNames");
    jolietLong_ = on;
}

void clsISO9660Writer::setPlayerSafe(bool on) {
    if (busy() && on != playerSafe_) raiseWhileBusy("PlayerSafe");
    playerSafe_ = on;
}

void clsISO9660Writer::raiseWhileBusy(const char* member) const {
    raise(kCannotPerform, "clsISO9660Writer", std::string(member) +
                                                  ": the image is being built or a folder scanned; the tree cannot change now");
}

}  // namespace velmora::iso
