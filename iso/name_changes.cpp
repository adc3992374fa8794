#include "iso/name_changes.h"

#include "iso/layout.h"
#include "iso/names.h"

namespace velmora::iso {

namespace {

// A recorded identifier as code points into `out`, a file's ";1" left out.
void fromUcs2(std::string_view bytes, bool isFile, std::u32string& out) {
    decodeJolietIdentifier(bytes, out);
    if (isFile && out.size() >= 2 && out.compare(out.size() - 2, 2, U";1") == 0) out.resize(out.size() - 2);
}

}  // namespace


std::vector<NameChange> jolietNameChanges(const Tree& tree, const Layout& layout) {
    std::vector<NameChange> changes;
    // Two buffers for every entry; the path is made only for an entry that is listed.
    std::u32string joliet, own;
    const auto changed = [&](const std::string& name, std::string_view recorded, bool isFile) {
        fromUcs2(recorded, isFile, joliet);
        decodeLocalName(name, own);
        return joliet != own;
    };
    for (size_t d = 1; d < tree.dirs().size(); ++d) {
        const DirEntry& dir = tree.dirs()[d];
        if (changed(dir.Name, layout.jolietTree.dirIds[d], false))
            changes.push_back({dir.ParentPath + dir.Name, encodeUtf8(joliet)});
    }
    for (size_t f = 0; f < layout.files.size(); ++f)
        if (changed(layout.files[f]->Name, layout.jolietTree.fileIds[f], true))
            changes.push_back({layout.files[f]->fullPath(), encodeUtf8(joliet)});
    return changes;
}

}  // namespace velmora::iso
