#include "iso/name_changes.h"

#include "iso/layout.h"
#include "iso/names.h"

namespace velmora::iso {

namespace {

// A recorded identifier as code points, a file's ";1" left out.
std::u32string fromUcs2(const std::string& bytes, bool isFile) {
    std::u32string out = decodeJolietIdentifier(bytes);
    if (isFile && out.size() >= 2 && out.compare(out.size() - 2, 2, U";1") == 0) out.resize(out.size() - 2);
    return out;
}

}  // namespace

std::vector<NameChange> jolietNameChanges(const Tree& tree, bool playerSafe, size_t jolietLongest) {
    const Layout layout = planImage(tree, {true, playerSafe, 0, jolietLongest});
    std::vector<NameChange> changes;
    const auto compare = [&](const std::string& name, const std::string& path, const std::string& recorded, bool isFile) {
        const std::u32string joliet = fromUcs2(recorded, isFile);
        if (joliet != decodeLocalName(name)) changes.push_back({path, encodeUtf8(joliet)});
    };
    for (size_t d = 1; d < tree.dirs().size(); ++d)
        compare(tree.dirs()[d].Name, tree.dirs()[d].ParentPath + tree.dirs()[d].Name, layout.jolietTree.dirIds[d], false);
    for (size_t f = 0; f < layout.files.size(); ++f)
        compare(layout.files[f]->Name, layout.files[f]->fullPath(), layout.jolietTree.fileIds[f], true);
    return changes;
}

}  // namespace velmora::iso
