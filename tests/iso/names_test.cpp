// The names of Joliet and of player-safe primary records: mapping, cutting,
// and numbers that keep the user's order where names clash.
#include <gtest/gtest.h>

#include "iso/names.h"

namespace velmora::iso {
namespace {

using Names = std::vector<std::string>;

// UTF-16 big-endian back to UTF-8, so that the cases read as text.
std::string utf8Of(const std::string& ucs2) {
    std::string out;
    // The bound i + 1 leaves out an odd last byte, so a pair is never read past the end.
    for (size_t i = 0; i + 1 < ucs2.size(); i += 2) {
        // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended where char
        // is signed.
        char32_t c = char32_t(uint8_t(ucs2[i])) << 8 | uint8_t(ucs2[i + 1]);
        // A high surrogate joins the unit after it: D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5
        // = 0x1F3B5, and the extra step of i skips the second unit. A high surrogate that ends the
        // string has no partner and goes out as three bytes, so a name cut through a character
        // would not match its expected text.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < ucs2.size()) {
            const char32_t low = char32_t(uint8_t(ucs2[i + 2])) << 8 | uint8_t(ucs2[i + 3]);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        // The size of c picks one to four UTF-8 bytes, each byte after the first carrying six
        // bits: é, 0xE9, becomes C3 A9.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Results stay in the order of the entries, so each is compared with the expected name at the same
// position. Only Joliet identifiers are decoded; the player-safe ones are compared byte for byte.
Names mapped(const std::vector<NameToMap>& entries, NameScheme scheme) {
    const IdentifierList ids = mapDirectoryNames(entries, scheme);
    Names out;
    for (size_t i = 0; i < ids.size(); ++i)
        out.push_back(scheme == NameScheme::joliet ? utf8Of(std::string(ids[i])) : std::string(ids[i]));
    return out;
}

struct Case {
    const char* what;
    std::vector<NameToMap> entries;  // one directory: subdirectories first, then files
    Names expected;
};

TEST(NamesTest, PlayerSafeNames) {
    // The limit of 30 counts the name and the extension but not the dot or ";1": 27 letters and
    // "MP3".
    const std::string long40 = std::string(40, 'a') + ".mp3";
    const Case cases[] = {
        {"spaces and punctuation", {{"01 - Intro.mp3", true}}, {"01_INTRO.MP3;1"}},
        {"accents lose their marks", {{"Beyoncé – Déjà Vu.mp3", true}, {"Straße.wma", true}}, {"BEYONCE_DEJA_VU.MP3;1", "STRASSE.WMA;1"}},
        {"no extension", {{"README", true}}, {"README.;1"}},
        {"inner dots", {{"song.flac.mp3", true}}, {"SONG_FLAC.MP3;1"}},
        {"folders have no dot", {{"Disc.1", false}}, {"DISC_1"}},
        {"cut to 30 with the extension kept", {{long40, true}}, {std::string(27, 'A') + ".MP3;1"}},
        {"a folder cut to 31", {{std::string(40, 'd'), false}}, {std::string(31, 'D')}},
        {"clashes numbered in the user's order",
         {{"Track.mp3", true}, {"track.mp3", true}, {"TRACK.MP3", true}},
         {"TRACK.MP3;1", "TRACK_2.MP3;1", "TRACK_3.MP3;1"}},
        {"a folder and a file of one name", {{"Live", false}, {"live", true}}, {"LIVE", "LIVE_2.;1"}},
        {"nothing Latin left", {{"東京.mp3", true}, {"大阪.mp3", true}}, {"_.MP3;1", "__2.MP3;1"}},
        {"a number already taken is passed over",
         {{"a.mp3", true}, {"a_2.mp3", true}, {"A.mp3", true}},
         {"A.MP3;1", "A_2.MP3;1", "A_3.MP3;1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mapped(c.entries, NameScheme::playerSafe), c.expected);
    }
    // Ten clashes take two digits, so that a sort by name keeps their order.
    std::vector<NameToMap> ten(10, {"x.mp3", true});
    // With one digit X_10 would sort ahead of X_2. The first name, without a number, still leads
    // because '.' comes before '_' in ASCII.
    const Names got = mapped(ten, NameScheme::playerSafe);
    EXPECT_EQ(got[0], "X.MP3;1");
    EXPECT_EQ(got[1], "X_02.MP3;1");
    EXPECT_EQ(got[9], "X_10.MP3;1");
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

TEST(NamesTest, JolietNames) {
    // Both shared names cut to the same 60 letters and ".mp3". The second then gives up two more
    // letters for its mark: 58 + 2 + 4 = 64, with ";1" not counted.
    const std::string title116 = std::string(116, 'T'), shared = std::string(80, 'S');
    // After 63 letters the two units would fill places 64 and 65, so a plain cut at 64 would keep
    // half of the pair; the whole character goes instead.
    const std::string emoji = "\xF0\x9F\x8E\xB5";  // U+1F3B5, two UTF-16 units
    const Case cases[] = {
        {"kept as they are",
         {{"Ça va", false}, {"Beyoncé – Halo.mp3", true}, {"東京事変 - 群青日和.mp3", true}, {emoji + " Song.mp3", true}},
         {"Ça va", "Beyoncé – Halo.mp3;1", "東京事変 - 群青日和.mp3;1", emoji + " Song.mp3;1"}},
        {"what Joliet cannot hold", {{"a:b?c*d;e\\f.mp3", true}}, {"a_b_c_d_e_f.mp3;1"}},
        {"cut to 64 with the extension kept", {{title116 + ".mp3", true}}, {std::string(60, 'T') + ".mp3;1"}},
        {"a folder cut to 64", {{title116, false}}, {std::string(64, 'T')}},
        {"never half a character", {{std::string(63, 'A') + emoji + "B", false}}, {std::string(63, 'A')}},
        {"cut names kept unique",
         {{shared + " first.mp3", true}, {shared + " second.mp3", true}},
         {std::string(60, 'S') + ".mp3;1", std::string(58, 'S') + "~2.mp3;1"}},
        {"letter case is kept apart", {{"Track.mp3", true}, {"track.mp3", true}}, {"Track.mp3;1", "track.mp3;1"}},
        {"bytes that are not UTF-8 are Latin-1", {{"\xE9t\xE9.mp3", true}}, {"été.mp3;1"}},
    };
    // The expected texts are UTF-8, while the limits in these cases count UTF-16 units.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mapped(c.entries, NameScheme::joliet), c.expected);
    }
}

}  // namespace
}  // namespace velmora::iso
