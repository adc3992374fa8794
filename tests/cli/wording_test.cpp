// The command's wording of what the library answers: counts, and Error texts without the
// automation member's name.
#include <gtest/gtest.h>

#include "cli/wording.h"

namespace velmora::cli {
namespace {

// The caller passes both forms of the noun, so an irregular plural such as "entries" needs no
// spelling rule; only 1 takes the singular here, and 0 takes the plural.
TEST(Wording, CountsTakeTheNounInTheirNumber) {
    EXPECT_EQ("1 file", counted(1, "file", "files"));
    EXPECT_EQ("0 files", counted(0, "file", "files"));
    EXPECT_EQ("2 entries", counted(2, "entry", "entries"));
}

// Only one leading prefix goes: "FunBurn:WriteISOtoCD: ..." keeps its second name. A blank before
// the colon goes too, while text that merely begins with "Fun" stays whole, as in "Function:",
// "Fun:" or a name with no colon.
TEST(Wording, TheMemberNameIsTakenOffAnErrorText) {
    const struct {
        const char* raised;
        const char* shown;
    } cases[] = {
        {"FunInit:No interfaces found.", "No interfaces found."},
        {"FunGetCdsX :cannot list the drives", "cannot list the drives"},
        {"FunBurn:WriteISOtoCD: cannot create a work folder", "WriteISOtoCD: cannot create a work folder"},
        {"No interfaces found.", "No interfaces found."},
        {"Function: not a member's name", "Function: not a member's name"},
        {"Fun: no member named", "Fun: no member named"},
        {"FunBurn without a colon", "FunBurn without a colon"},
    };
    // The raised text is printed on failure because the loop runs on through the remaining rows.
    for (const auto& c : cases) EXPECT_EQ(c.shown, withoutMemberPrefix(c.raised)) << c.raised;
}

}  // namespace
}  // namespace velmora::cli
