#include "iso/names.h"

#include <string>
#include <functional>

#include "iso/hash_slots.h"

namespace velmora::iso {

namespace {

// A name split for cutting: the extension (after the last dot of a file
// name) is kept whole when a name is cut.
struct Mapped {
    std::u32string base;
    std::u32string ext;
    bool hasExt = false;
    bool isFile = false;
};

constexpr size_t kLongestJolietExtension = 16;
constexpr size_t kLongestPlayerSafeExtension = 8;

size_t unitsOf(char32_t c) { return c > 0xFFFF ? 2 : 1; }

size_t unitsOf(const std::u32string& s, NameScheme scheme) {
    if (scheme == NameScheme::playerSafe) return s.size();  // ASCII only
    size_t n = 0;
    for (char32_t c : s) n += unitsOf(c);
    return n;
}

// Cuts s to its longest start that takes at most `units`, never half a character.
void cutTo(std::u32string& s, size_t units, NameScheme scheme) {
    size_t used = 0, keep = 0;
    for (; keep < s.size(); ++keep) {
        const size_t u = scheme == NameScheme::playerSafe ? 1 : unitsOf(s[keep]);
        if (used + u > units) break;
        used += u;
    }
    s.resize(keep);
}

// Room for the part before the extension.
size_t baseRoom(const Mapped& m, NameScheme scheme, size_t jolietLongest) {
    const size_t ext = m.hasExt ? unitsOf(m.ext, scheme) : 0;
    if (scheme == NameScheme::joliet) return jolietLongest - (m.hasExt ? 1 + ext : 0);
    return m.isFile ? kPlayerSafeLongestFileName - ext : kPlayerSafeLongestDirName;
}

// What Joliet cannot hold in a name (control characters, * / : ; ? \) becomes "_".
char32_t jolietCharacter(char32_t c) {
    if (c < 0x20 || c == '*' || c == '/' || c == ':' || c == ';' || c == '?' || c == '\\') return '_';
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;  // a lone surrogate cannot be written as UTF-16
    return c;
}

// Latin letters with marks become their base letters; digits 1-5 stand for
// the two-letter forms.
constexpr char kLatin1[] = "AAAAAA3CEEEEIIIIDNOOOOO_OUUUUY45AAAAAA3CEEEEIIIIDNOOOOO_OUUUUY4Y";
constexpr char kLatinExtendedA[] =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII11JJKKKLLLLLLLLLLNNNNNNNNNOOOOOO22RRRRRRSSSSSSSSTTTTTTUU"
    "UUUUUUUUUUWWYYYZZZZZZS";
static_assert(sizeof kLatin1 - 1 == 0x40 && sizeof kLatinExtendedA - 1 == 0x80);

// A character as d-characters (A-Z, 0-9, _), appended to `out`; anything without a
// Latin letter of its own becomes "_".
void appendPlayerSafeCharacters(std::u32string& out, char32_t c) {
    if (c >= 'a' && c <= 'z') return out.push_back(char32_t(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return out.push_back(c);
    char letter = '_';
    if (c >= 0xC0 && c <= 0xFF) letter = kLatin1[c - 0xC0];
    if (c >= 0x100 && c <= 0x17F) letter = kLatinExtendedA[c - 0x100];
    static constexpr std::u32string_view kPairs[] = {U"IJ", U"OE", U"AE", U"TH", U"SS"};
    if (letter >= '1' && letter <= '5') out.append(kPairs[letter - '1']);
    else out.push_back(char32_t(letter));
}

// d-characters with runs of "_" made one and none at the ends (unless that is all there is).
std::u32string playerSafeText(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size() + 2);
    for (char32_t c : text) {
        const size_t from = out.size();
        appendPlayerSafeCharacters(out, c);
        if (out[from] == '_' && (from == 0 || out[from - 1] == '_')) out.erase(from, 1);
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? U"_" : out;
}

// A name mapped into `m`, whose strings' room is used again from one name to the next.
void mapName(std::string_view name, bool isFile, NameScheme scheme, size_t jolietLongest, Mapped& m) {
    std::u32string& base = m.base;
    decodeLocalName(name, base);
    m.isFile = isFile;
    m.hasExt = false;
    m.ext.clear();
    const size_t dot = isFile ? base.rfind(U'.') : std::u32string::npos;
    const size_t longestExt = scheme == NameScheme::joliet ? kLongestJolietExtension : kLongestPlayerSafeExtension;
    if (dot != std::u32string::npos && dot > 0 && base.size() - dot - 1 <= longestExt && dot + 1 < base.size()) {
        m.ext.assign(base, dot + 1);
        base.resize(dot);
        m.hasExt = true;
    }
    if (scheme == NameScheme::joliet) {
        for (char32_t& c : base) c = jolietCharacter(c);
        for (char32_t& c : m.ext) c = jolietCharacter(c);
    } else {
        base = playerSafeText(base);
        if (m.hasExt) m.ext = playerSafeText(m.ext);
        m.hasExt = m.hasExt && m.ext != U"_";
        if (!m.hasExt) m.ext.clear();
    }
    cutTo(base, baseRoom(m, scheme, jolietLongest), scheme);
}

Mapped numbered(const Mapped& m, size_t number, size_t width, NameScheme scheme, size_t jolietLongest) {
    std::string digits = std::to_string(number);
    digits.insert(0, width > digits.size() ? width - digits.size() : 0, '0');
    std::u32string tail(1, scheme == NameScheme::joliet ? U'~' : U'_');
    for (char d : digits) tail += char32_t(d);
    Mapped v = m;
    const size_t room = baseRoom(m, scheme, jolietLongest);
    cutTo(v.base, room > tail.size() ? room - tail.size() : 0, scheme);
    v.base += tail;
    return v;
}

void appendUtf16Be(std::string& out, char32_t c) {
    auto unit = [&](uint32_t u) {
        out += char(u >> 8);
        out += char(u & 0xFF);
    };
    if (c > 0xFFFF) {
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
    } else {
        unit(c);
    }
}

void appendCharacter(std::string& out, char32_t c, NameScheme scheme) {
    if (scheme == NameScheme::joliet) appendUtf16Be(out, c);
    else out += char(c);
}

// Appends the name a reader compares, in the scheme's encoding: the base, and the
// extension after a dot (UCS-2 big-endian bytes in Joliet, ASCII in player-safe names).
void appendKey(std::string& out, const Mapped& m, NameScheme scheme) {
    for (char32_t c : m.base) appendCharacter(out, c, scheme);
    if (!m.hasExt) return;
    appendCharacter(out, U'.', scheme);
    for (char32_t c : m.ext) appendCharacter(out, c, scheme);
}

// The identifier as recorded, into `out`; `keyBytes` is told how many of its bytes are
// the key (two encodings of code points are equal exactly when the code points are).
void encode(const Mapped& m, NameScheme scheme, std::string& out, size_t& keyBytes) {
    out.clear();
    appendKey(out, m, scheme);
    keyBytes = out.size();
    if (scheme == NameScheme::playerSafe && m.isFile && !m.hasExt) appendCharacter(out, U'.', scheme);  // FILE.;1
    if (m.isFile) {
        appendCharacter(out, U';', scheme);
        appendCharacter(out, U'1', scheme);
    }
}

size_t digitsOf(size_t n) { return std::to_string(n).size(); }

}  // namespace

std::u32string decodeLocalName(std::string_view name) {
    std::u32string out;
    decodeLocalName(name, out);
    return out;
}

void decodeLocalName(std::string_view name, std::u32string& out) {
    out.clear();
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = length > 0 && i + length <= n;
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && c >= kSmallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) {
            out += char32_t(b);
            ++i;
            continue;
        }
        out += c;
        i += length;
    }
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string decodeJolietIdentifier(std::string_view id) {
    std::u32string out;
    decodeJolietIdentifier(id, out);
    return out;
}

void decodeJolietIdentifier(std::string_view id, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i + 1 < id.size(); i += 2) {
        char32_t c = char32_t(uint8_t(id[i]) << 8 | uint8_t(id[i + 1]));
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < id.size()) {
            const char32_t low = char32_t(uint8_t(id[i + 2]) << 8 | uint8_t(id[i + 3]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out += c;
    }
}

IdentifierList mapDirectoryNames(const std::vector<NameToMap>& entries, NameScheme scheme, size_t jolietLongest) {
    // Every identifier as if its name were alone. A key is named by the entry whose
    // identifier starts with it, so that no key text is copied.
    IdentifierList ids;
    ids.reserve(entries.size(), entries.size() * (scheme == NameScheme::joliet ? 32 : 16));
    struct Key {
        size_t entry = 0;   // whose identifier it starts
        size_t bytes = 0;   // of that identifier
        size_t names = 0;   // how many of the entries map to it
        size_t next = 2;    // the number its next clash tries
        bool kept = false;  // its first entry has kept the name
    };
    std::vector<Key> keys;
    keys.reserve(entries.size());
    std::vector<size_t> keyOfEntry;
    keyOfEntry.reserve(entries.size());
    HashSlots<size_t> index;
    index.reserve(entries.size());
    const auto text = [&](const Key& k) { return ids[k.entry].substr(0, k.bytes); };
    const auto lookUp = [&](std::string_view key, uint64_t hash) {
        const size_t* k = index.find(hash, [&](size_t i) { return text(keys[i]) == key; });
        return k ? *k : keys.size();
    };
    const auto add = [&](size_t entry, size_t bytes, uint64_t hash) {
        keys.push_back({entry, bytes});
        index.insert(hash, keys.size() - 1);
        return keys.size() - 1;
    };
    std::string id;  // one buffer for every identifier made, and one for every mapped name
    Mapped m;
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t keyBytes = 0;
        mapName(entries[i].name, entries[i].isFile, scheme, jolietLongest, m);
        encode(m, scheme, id, keyBytes);
        ids.push_back(id);
        const std::string_view key = std::string_view(id).substr(0, keyBytes);
        const uint64_t hash = std::hash<std::string_view>{}(key);
        size_t k = lookUp(key, hash);
        if (k == keys.size()) k = add(i, keyBytes, hash);
        ++keys[k].names;
        keyOfEntry.push_back(k);
    }
    // Where mapped names clash, the first keeps its name and the later ones are numbered.
    // The first of a key is never renamed, so every key keeps its text.
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t k = keyOfEntry[i];
        if (keys[k].names < 2) continue;
        if (!keys[k].kept) {
            keys[k].kept = true;
            continue;
        }
        mapName(entries[i].name, entries[i].isFile, scheme, jolietLongest, m);
        for (;; ++keys[k].next) {
            size_t keyBytes = 0;
            encode(numbered(m, keys[k].next, digitsOf(keys[k].names), scheme, jolietLongest), scheme, id, keyBytes);
            const std::string_view key = std::string_view(id).substr(0, keyBytes);
            const uint64_t hash = std::hash<std::string_view>{}(key);
            if (lookUp(key, hash) != keys.size()) continue;
            ++keys[k].next;
            ids.set(i, id);
            add(i, keyBytes, hash);
            break;
        }
    }
    return ids;
}

std::string toUcs2(std::string_view text, size_t units) {
    Mapped m;
    m.base = decodeLocalName(text);
    cutTo(m.base, units, NameScheme::joliet);
    std::string out;
    for (char32_t c : m.base) appendUtf16Be(out, c);
    return out;
}

}  // namespace velmora::iso
