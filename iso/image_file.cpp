/*
 * Decides whether a file can be burnt as an ISO 9660 session and at which disc block it must
 * start. The checks run from cheap to costly: the size, the descriptor at block 16, then the tree,
 * read through a function that maps disc blocks to file blocks. The first check that fails sets
 * the refusal and returns; the file count is set only when all have passed.
 */
#include "iso/image_file.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/bytes.h"
#include "iso/layout.h"
#include "iso/session_import.h"

namespace velmora::iso {

namespace {

constexpr size_t kVolumeSpaceSizeOffset = 80;  // ECMA-119 8.4.8, both-byte order: the little-endian half

}  // namespace

ImageFile examineImageFile(const std::string& path) {
    ImageFile image;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        image.refusal = "cannot read the image " + path;
        return image;
    }
    image.bytes = int64_t(in.tellg());
    // Rounds up: one byte past 17 sectors counts as 18 blocks.
    const int64_t blocks = (image.bytes + kSectorSize - 1) / kSectorSize;
    if (blocks <= kPrimaryDescriptorSector || blocks > INT32_MAX) {
        image.refusal = path + " is " + std::to_string(image.bytes) + " bytes: no ISO 9660 image (its volume " +
                        "descriptors start at block 16)";
        return image;
    }
    image.blocks = int32_t(blocks);
    std::vector<uint8_t> pvd(kSectorSize);
    in.seekg(std::streamoff(kPrimaryDescriptorSector) * kSectorSize);
    in.read(reinterpret_cast<char*>(pvd.data()), kSectorSize);
    // A file that ends inside block 16 passes the size test, but its short read fails the stream
    // here.
    if (!in || pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0) {
        image.refusal = path + " holds no ISO 9660 volume descriptor set at block 16 (not an ISO 9660 image)";
        return image;
    }
    const int64_t volume = bytes::getLe32(pvd.data() + kVolumeSpaceSizeOffset);
    // A volume of 1500 blocks in a file of 500 gives start 1000; a file at least as long as its
    // volume gives 0.
    image.start = volume > blocks ? int32_t(volume - blocks) : 0;
    // Block b of the disc the image is built for is block b - start of the file.
    const DiscBlockReader read = [&in, &image](int32_t block, int32_t count, std::span<uint8_t> out, std::string& why) {
        const int64_t at = int64_t(block) - image.start;
        if (at < 0 || at + count > image.blocks) {
            why = "past the end of the image";
            return false;
        }
        std::memset(out.data(), 0, out.size());  // a short last block reads as ending in zeros
        // A read that met the end of the file leaves the stream failed, and the next one would
        // fail too without this.
        in.clear();
        in.seekg(std::streamoff(at * kSectorSize));
        in.read(reinterpret_cast<char*>(out.data()), std::streamsize(int64_t(count) * kSectorSize));
        if (in.bad()) why = "the image could not be read";
        return !in.bad();
    };
    const SessionReading reading = readRecordedSession(read, image.start, {{image.start, image.start + image.blocks}});
    if (!reading.iso9660) {
        image.refusal = path + ": " + reading.refusal;
        return image;
    }
    // One entry the reader had to leave out is enough to refuse the whole image.
    if (!reading.session.leftOut.empty()) {
        image.refusal = path + " is damaged: " + reading.session.leftOut.front();
        return image;
    }
    image.files = reading.session.files.size();
    return image;
}

}  // namespace velmora::iso
