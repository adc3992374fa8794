// An ISO 9660 session read by libarchive (the library behind bsdtar), written
// by nobody here: what an independent reader finds in an image file or in a
// simulated disc's data file, for the soak and the random-tree checks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

struct ReadTree {
    std::map<std::string, std::string> files;   // path ("DIR/FILE.MP3") -> content
    std::map<std::string, int> folders;         // path -> 1, every folder below the root
    // The same with the paths as the reader decoded them into characters (Joliet's UCS-2).
    std::map<std::wstring, std::string> filesByCharacters;
    std::map<std::wstring, int> foldersByCharacters;
    // Every file's content and the number of folders, also where two names read alike.
    std::vector<std::string> contents;
    size_t folderCount = 0;
};

enum class NameSet { Primary, Joliet };

// The session whose volume descriptors start at block `startBlock` + 16 of `imageFile`
// (its addresses counted from the start of the file, as on a disc). Nothing, with the
// reader's message in `problem`, when libarchive cannot read it.
std::optional<ReadTree> readSession(const std::string& imageFile, int64_t startBlock, NameSet names,
                                    std::string& problem);

}  // namespace velmora::testing
