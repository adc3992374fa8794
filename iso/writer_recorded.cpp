// The files of an earlier session listed in the tree at their recorded extents.
#include "iso/iso9660_writer.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

// "\A\B\" -> {"\A\", "B"}.
std::pair<std::string, std::string> parentAndName(const std::string& dirPath) {
    const size_t end = dirPath.size() - 1;
    const size_t cut = dirPath.rfind(kIsoSeparator, end - 1);
    return {dirPath.substr(0, cut + 1), dirPath.substr(cut + 1, end - cut - 1)};
}

}  // namespace

clsISO9660Writer::KeptSession clsISO9660Writer::KeepRecordedSession(const RecordedSession& session) {
    if (busy()) raiseWhileBusy("KeepRecordedSession");
    KeptSession kept;
    kept.leftOut = session.leftOut;
    for (const std::string& path : session.dirs) {
        if (tree_.findDir(path)) continue;  // the tree has this folder: the earlier entries go into it
        auto [parent, name] = parentAndName(path);
        if (!tree_.findDir(parent)) continue;  // below a folder that was replaced or left out
        if (tree_.fileNamed(parent, name)) {
            kept.replaced.push_back(path);
            continue;
        }
        DirEntry dir;
        dir.Name = std::move(name);
        dir.ParentPath = std::move(parent);
        tree_.appendDir(std::move(dir));
    }
    for (const RecordedFile& f : session.files) {
        const std::string path = f.isoDir + f.name;
        if (!tree_.findDir(f.isoDir)) continue;  // its folder was replaced: named with it
        if (f.block < 0 || f.size < 0) {
            kept.leftOut.push_back(path + ": no extent on the disc");
            continue;
        }
        if (tree_.fileNamed(f.isoDir, f.name) || tree_.findDir(path)) {
            kept.replaced.push_back(path);
            continue;
        }
        FileEntry entry;
        entry.Name = f.name;
        entry.IsoDir = f.isoDir;
        entry.Size = f.size;
        entry.recordedBlock = f.block;
        if (tree_.appendFile(std::move(entry))) ++kept.keptFiles;
        else kept.leftOut.push_back(path + ": another earlier file has this name in other letter case");
    }
    return kept;
}

std::shared_ptr<clsISO9660Writer> clsISO9660Writer::CopyForBurn() const {
    auto copy = std::make_shared<clsISO9660Writer>();
    copy->tree_ = Tree::copyOf(tree_);
    copy->volumeId_ = volumeId_;
    copy->systemId_ = systemId_;
    copy->publisherId_ = publisherId_;
    copy->appId_ = appId_;
    copy->joliet_ = joliet_;
    copy->playerSafe_ = playerSafe_;
    copy->jolietLong_ = jolietLong_;
    copy->imageStart_ = imageStart_;
    copy->yield_ = yield_;
    copy->now_ = now_;
    return copy;
}

}  // namespace velmora::iso
