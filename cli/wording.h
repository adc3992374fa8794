// How the velmora command words what the library answers: counts with the
// noun in the right number, and Error event texts as a person reads them.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::cli {

// "1 file", "2 files", "0 files".
std::string counted(int64_t n, const char* one, const char* many);

// The description of an Error event without the name of the member that raised it
// ("FunInit:No interfaces found." reads "No interfaces found."): the automation
// interface puts "Fun" + member name + ":" first, with blanks before the colon for
// some members, for programs that tell the members apart by it.
std::string withoutMemberPrefix(const std::string& description);

}  // namespace velmora::cli
