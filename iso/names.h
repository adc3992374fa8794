// The names an image records besides the tree's own bytes: Joliet's UCS-2
// names (Windows, macOS and most readers show these) and the strict ISO 9660
// level-2 names that old systems and players read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::iso {

// Joliet (a supplementary volume descriptor with escape sequence "%/E"):
// identifiers are UCS-2 big-endian, at most 64 characters before ";1".
inline constexpr size_t kJolietLongestName = 64;
// The longest Joliet name the common readers take (Windows, Linux, libarchive): 103 characters.
inline constexpr size_t kJolietLongLongestName = 103;
// ISO 9660 level 2: d-characters, name and extension together at most 30
// (31 with the dot); a directory identifier at most 31. 8 directory levels.
inline constexpr size_t kPlayerSafeLongestFileName = 30;
inline constexpr size_t kPlayerSafeLongestDirName = 31;
inline constexpr int kPlayerSafeDeepestLevel = 8;  // the root is level 1

enum class NameScheme { joliet, playerSafe };

// A local name read as UTF-8 into code points; a byte that is not part of a
// well-formed sequence stands for the Latin-1 character of that value.
std::u32string decodeLocalName(std::string_view name);
// The same into `out`, whose room is used again.
void decodeLocalName(std::string_view name, std::u32string& out);
// Code points as UTF-8.
std::string encodeUtf8(std::u32string_view text);
// A recorded Joliet identifier (UCS-2, UTF-16 in practice, big-endian) as code points,
// surrogate pairs joined; a lone surrogate becomes U+FFFD. A file's ";1" is kept.
std::u32string decodeJolietIdentifier(std::string_view id);
void decodeJolietIdentifier(std::string_view id, std::u32string& out);

// The identifiers of one directory's entries in a scheme, in the order given
// (subdirectories, then files): each mapped, cut to the scheme's length at a
// character boundary (an extension is kept), and made unique within the
// directory. Where mapped names clash, the first keeps the name and the later
// ones get numbers in their order, which sort after it ("~2", "~3" in Joliet,
// "_2", "_3" in player-safe names), so that the user's order survives a
// sort by name. Files get their ";1". Joliet results are UCS-2 big-endian bytes.
struct NameToMap {
    std::string name;
    bool isFile = false;
};
// Identifiers one after another in one buffer, each found by its position: a
// hierarchy of 100,000 names holds two allocations, not 100,000.
class IdentifierList {
public:
    IdentifierList() = default;
    // `count` positions, each with the empty identifier.
    explicit IdentifierList(size_t count) : spans_(count) {}
    size_t size() const { return spans_.size(); }
    std::string_view operator[](size_t i) const { return std::string_view(bytes_).substr(spans_[i].at, spans_[i].size); }
    void push_back(std::string_view id) {
        spans_.push_back({bytes_.size(), id.size()});
        bytes_ += id;
    }
    // Gives position i another identifier; the bytes of its earlier one stay unused.
    void set(size_t i, std::string_view id) {
        spans_[i] = {bytes_.size(), id.size()};
        bytes_ += id;
    }
    // Room for `bytes` more bytes of identifiers.
    void reserve(size_t count, size_t bytes) {
        spans_.reserve(count);
        bytes_.reserve(bytes_.size() + bytes);
    }

private:
    struct Span {
        size_t at = 0;
        size_t size = 0;
    };
    std::string bytes_;
    std::vector<Span> spans_;
};

// Joliet names are cut to `jolietLongest` characters (kJolietLongestName or kJolietLongLongestName).
IdentifierList mapDirectoryNames(const std::vector<NameToMap>& entries, NameScheme scheme,
                                           size_t jolietLongest = kJolietLongestName);

// Text as UCS-2 big-endian, cut to `units` 16-bit units at a character
// boundary (for the descriptor's identifier fields).
std::string toUcs2(std::string_view text, size_t units);

}  // namespace velmora::iso
