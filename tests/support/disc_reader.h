// An ISO 9660 session read by libarchive (the library behind bsdtar), written
// by nobody here: what an independent reader finds in an image file or in a
// simulated disc's data file, for the soak and the random-tree checks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velmora::testing {

struct ReadTree {
    std::map<std::string, std::string> files;   // path ("DIR/FILE.MP3") -> content
    std::map<std::string, int> folders;         // path -> 1, every folder below the root
};

enum class NameSet { Primary, Joliet };

// The session whose volume descriptors start at block `startBlock` + 16 of `imageFile`
// (its addresses counted from the start of the file, as on a disc). Nothing, with the
// reader's message in `problem`, when libarchive cannot read it.
std::optional<ReadTree> readSession(const std::string& imageFile, int64_t startBlock, NameSet names,
                                    std::string& problem);

}  // namespace velmora::testing
