// clsISO9660Writer: the contents of a data disc as a tree of directories and
// files, the ISO 9660 image (or only its header) built from it, and project
// files that keep the tree on disk.
//
// ISO paths are absolute and "\"-separated; directory paths end in "\".
// Directory paths are compared with letter case ignored, full file paths with
// letter case kept. Local paths use the platform separator "/".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/host_yield.h"
#include "iso/local_fs.h"
#include "iso/local_time.h"
#include "iso/tree.h"

namespace velmora::iso {

class clsISO9660Writer {
public:
    using StartHandler = std::function<void()>;
    using ProgressHandler = std::function<void(int32_t lngMax, int32_t lngValue)>;

    // --- the tree ---------------------------------------------------------
    // Adds a local file to the directory strISOPath under its own name. False
    // when the file is missing (or hidden, or not a regular file), the directory
    // does not exist or already holds a file of that name (case kept).
    bool AddFile(const std::string& strLocalFile, const std::string& strISOPath);
    // Adds a local folder and everything below it as a directory of strISOPath.
    // False when the path is not a folder; raises 53 when nothing is there.
    bool AddDir(const std::string& strLocalDir, const std::string& strISOPath);
    bool NewDir(const std::string& strISOPath, const std::string& strNewDir, const std::string& sFullLoacalPath = {});
    bool RemFile(const std::string& strISOPath);
    bool RemDir(const std::string& strISOPath);

    std::vector<std::string> GetFiles(const std::string& strISOPath) const;
    int32_t FileCount(const std::string& strISOPath) const;
    std::vector<std::string> GetDirs(const std::string& strISOPath) const;
    int32_t DirCount(const std::string& strISOPath) const;
    bool ISOFileExists(const std::string& strPathFile) const;
    bool ISODirExists(const std::string& strPath) const;
    // detail: 0 name, 1 ISO directory, 2 full ISO path, 3 local folder, 4 size,
    // 5 location of the last build; anything else, or no such file, gives "".
    std::string GetFileDetailByPath(const std::string& ISOPath, int32_t detail) const;
    // The local folder of a directory, ending in "/"; "/" when it has none or
    // when no directory has that path.
    std::string GetLocalDir(const std::string& ISOPath) const;
    // Element 0 empty, then the local path of every file in image order.
    std::vector<std::string> GetLocalFiles() const;
    // Back to the root alone; the volume identifiers stay.
    void ClearDirsFiles();

    // --- volume identifiers, stored filtered --------------------------------
    const std::string& VolumeID() const { return volumeId_; }
    const std::string& SystemID() const { return systemId_; }
    const std::string& PublisherID() const { return publisherId_; }
    const std::string& AppID() const { return appId_; }
    void setVolumeID(const std::string& text);
    void setSystemID(const std::string& text);
    void setPublisherID(const std::string& text);
    void setAppID(const std::string& text);

    // --- the image ----------------------------------------------------------
    // Writes the whole image, or with bHeaderOnly every sector before the first
    // file's data, to strFile. True when written; failures are raised and name
    // the file or entry. A local file that cannot be read or has changed length
    // is written as exactly its recorded size and then fails the build.
    bool CreateISO(const std::string& strFile, bool bHeaderOnly);
    // An estimate of the image in bytes (the progress maximum); smaller than the image.
    int32_t ISOSize() const;

    // --- project files -------------------------------------------------------
    bool SaveProject(const std::string& strLocal) const;
    // Replaces the tree with the project's; false, and the tree unchanged, for
    // anything that is not a whole, consistent project file.
    bool LoadProject(const std::string& strLocal);

    // --- events and the host -------------------------------------------------
    void onISOStart(StartHandler handler) { onStart_ = std::move(handler); }
    void onProgress(ProgressHandler handler) { onProgress_ = std::move(handler); }
    void setHostYield(HostYield yield) { yield_ = std::move(yield); }
    // The clock read for the volume and recording dates; the system's by default.
    void setTimeSource(TimeSource source) { now_ = std::move(source); }

    const Tree& tree() const { return tree_; }

private:
    // Appends a file that passed AddFile's existence test; false when the directory
    // is missing or already holds the name.
    bool addCheckedFile(std::string name, const std::string& localDir, const std::string& isoDir, int64_t length);
    void scanFolder(const std::string& folder, const std::string& isoDir, std::vector<FolderIdentity>& trail);
    void progress(int32_t lngMax, int32_t lngValue) const;
    LocalTime now() const { return now_ ? now_() : localNow(); }

    Tree tree_;
    std::string volumeId_, systemId_, publisherId_, appId_;
    StartHandler onStart_;
    ProgressHandler onProgress_;
    HostYield yield_;
    TimeSource now_;
};

}  // namespace velmora::iso
