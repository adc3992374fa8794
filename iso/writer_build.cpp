// CreateISO: plan the whole image, then write it in one forward pass, checking
// after every stage that it ended where the plan said.
#include <algorithm>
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
constexpr int kInternalError = 51;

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

bool clsISO9660Writer::CreateISO(const std::string& strFile, bool bHeaderOnly) {
    // Planned first: a tree that cannot become an image fails before the old file is touched.
    const Layout layout = planImage(tree_);
    removeFileQuietly(strFile);
    if (onStart_) onStart_();
    ImageOutput out(strFile);
    const int32_t estimate = layout.sizeEstimate;
    applyLayout(tree_, layout);
    auto report = [&] {
        const auto value = int32_t(out.position() + 1);
        progress(std::max(estimate, value), value);
    };

    std::vector<uint8_t> piece(size_t(3) * kSectorSize, 0);  // descriptors, then extents
    out.writeZeros(size_t(kSystemAreaSectors) * kSectorSize);
    const VolumeIdentifiers ids{systemId_, volumeId_, publisherId_, appId_};
    encodePrimaryDescriptor(piece.data(), ids, layout, now());
    encodeTerminator(piece.data() + kSectorSize);
    out.write(piece.data(), size_t(2) * kSectorSize);
    expectAt(out, kTypeMTableSector, "the volume descriptors");
    report();

    out.write(encodePathTable(tree_, layout, true));
    expectAt(out, layout.typeLTableSector, "the type M path table");
    out.write(encodePathTable(tree_, layout, false));
    expectAt(out, layout.dirs[0].location, "the type L path table");
    report();

    for (size_t i = 0; i < layout.dirs.size(); ++i) {
        yieldToHost(yield_);
        encodeDirectoryExtent(piece, tree_, layout, i, now());
        out.write(piece);
        expectAt(out, int64_t(layout.dirs[i].location) + layout.dirs[i].sectors, "a directory extent");
        report();
    }
    expectAt(out, layout.firstFileSector, "the directories");

    std::string unreadable;  // the first file whose data did not match its record
    size_t unreadableCount = 0;
    if (!bHeaderOnly) {
        for (const FileEntry& f : tree_.files()) {
            yieldToHost(yield_);
            if (f.Size == 0) {
                writeEmptyFileSector(out);
            } else {
                std::string problem = out.copyFrom(f.localPath(), f.Size);
                if (!problem.empty() && unreadableCount++ == 0) unreadable = f.localPath() + " " + problem;
                padToSector(out);
            }
            expectAt(out, int64_t(f.Location) + sectorsFor(f.Size), "the data of a file");
            report();
        }
        expectAt(out, layout.volumeSpaceSize, "the file data");
    }
    out.close();
    if (unreadableCount > 0) {
        if (unreadableCount > 1) unreadable += " (and " + std::to_string(unreadableCount - 1) + " more files)";
        raise(kPathFileAccess, kSource, "the image " + strFile + " is incomplete: " + unreadable);
    }
    progress(1, 1);
    return true;
}

}  // namespace velmora::iso
