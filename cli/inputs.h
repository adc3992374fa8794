// What velmora image and velmora burn take as their inputs: file and folder
// arguments, lists of them from a file, and what the folders' scans left out.
#pragma once

#include <string>
#include <vector>

#include "iso/iso9660_writer.h"

namespace velmora::cli {

// Absolute and without "." or ".." parts, so that a folder's own name (not "." or an empty
// text) names its directory; links are kept as given.
std::string localArgument(const std::string& arg);

// One line per entry that folders left out ("velmora COMMAND: left out ..."), or with `quiet`
// their number.
void reportSkipped(const char* command, const std::vector<iso::clsISO9660Writer::SkippedEntry>& skipped, bool quiet);

// The paths listed in `listFile` ("-": standard input), one a line, or separated by NUL
// bytes with `nulSeparated`; empty lines are skipped and a line's "\r" before its "\n" is
// dropped. False, with the reason naming the file in `why`, when it cannot be read.
bool readPathList(const std::string& listFile, bool nulSeparated, std::vector<std::string>& paths, std::string& why);

}  // namespace velmora::cli
