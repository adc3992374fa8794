#include "iso/name_changes.h"

#include "iso/layout.h"
#include "iso/names.h"

namespace velmora::iso {

namespace {

// UCS-2 big-endian bytes (surrogate pairs joined) as code points, a file's ";1" left out.
std::u32string fromUcs2(const std::string& bytes, bool isFile) {
    std::u32string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = char32_t(uint8_t(bytes[i])) << 8 | uint8_t(bytes[i + 1]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = char32_t(uint8_t(bytes[i + 2])) << 8 | uint8_t(bytes[i + 3]);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        out += unit;
    }
    if (isFile && out.size() >= 2 && out.compare(out.size() - 2, 2, U";1") == 0) out.resize(out.size() - 2);
    return out;
}

std::string toUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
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

}  // namespace

std::vector<NameChange> jolietNameChanges(const Tree& tree, bool playerSafe, size_t jolietLongest) {
    const Layout layout = planImage(tree, {true, playerSafe, 0, jolietLongest});
    std::vector<NameChange> changes;
    const auto compare = [&](const std::string& name, const std::string& path, const std::string& recorded, bool isFile) {
        const std::u32string joliet = fromUcs2(recorded, isFile);
        if (joliet != decodeLocalName(name)) changes.push_back({path, toUtf8(joliet)});
    };
    for (size_t d = 1; d < tree.dirs().size(); ++d)
        compare(tree.dirs()[d].Name, tree.dirs()[d].ParentPath + tree.dirs()[d].Name, layout.jolietTree.dirIds[d], false);
    for (size_t f = 0; f < layout.files.size(); ++f)
        compare(layout.files[f]->Name, layout.files[f]->fullPath(), layout.jolietTree.fileIds[f], true);
    return changes;
}

}  // namespace velmora::iso
