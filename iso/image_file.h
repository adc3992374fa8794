// An ISO 9660 image file to be burnt as it is: where the session it holds must
// start on a disc, how long it is, and whether it is ISO 9660 at all.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::iso {

struct ImageFile {
    // Why the file cannot be burnt as a session, naming it; empty when it can.
    std::string refusal;
    int32_t start = 0;   // the disc block its addresses count from (ImageStart of its build)
    int32_t blocks = 0;  // of the file, its last block completed with zeros
    int64_t bytes = 0;
    size_t files = 0;    // files its tree lists
};

// Reads the image's volume descriptor set at block 16 and its tree (as a disc's session is
// read, every extent within the file). An image built for a later session (velmora image
// --start, genisoimage -C) records a volume space of its start plus its own blocks.
ImageFile examineImageFile(const std::string& path);

}  // namespace velmora::iso
