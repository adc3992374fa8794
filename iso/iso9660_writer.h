// clsISO9660Writer: the contents of a data disc as a tree of directories and
// files, the ISO 9660 image (or only its header) built from it, and project
// files that keep the tree on disk.
//
// ISO paths are absolute and "\"-separated; directory paths end in "\".
// Directory paths are compared with letter case ignored, full file paths with
// letter case kept; but no directory holds two files whose names differ only in
// letter case, since readers that ignore case would show one of them twice.
// Local paths use the platform separator "/".
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/host_yield.h"
#include "iso/block_source.h"
#include "iso/layout.h"
#include "iso/local_fs.h"
#include "iso/local_time.h"
#include "iso/session_import.h"
#include "iso/name_changes.h"
#include "iso/tree.h"

namespace velmora::iso {

// The largest file an image holds, in bytes: a file's size is kept in 32 signed bits,
// so every file must be smaller than 2 GiB.
inline constexpr int64_t kLargestFileBytes = std::numeric_limits<int32_t>::max();

// While CreateISO writes and AddDir scans, the host's loop runs (the host yield), so a host
// may call back in: the tree then stays as it is. Members that answer True or False answer
// False; the others raise kCannotPerform (17) naming the member.
class FolderListingsAhead;
class PendingListing;

class clsISO9660Writer {
public:
    using StartHandler = std::function<void()>;
    using ProgressHandler = std::function<void(int32_t lngMax, int32_t lngValue)>;

    // --- the tree ---------------------------------------------------------
    // Adds a local file to the directory strISOPath under its own name. False
    // when the file is missing (or hidden, or not a regular file), the directory
    // does not exist or already holds a file of that name (case kept); raises
    // 58 naming both files when it holds another file whose name differs only
    // in letter case, 75 naming a file that this process cannot read, and 6
    // naming one larger than kLargestFileBytes.
    bool AddFile(const std::string& strLocalFile, const std::string& strISOPath);
    // Why strLocalFile cannot go into the directory strISOPath because another
    // file there has its name (letter case ignored), naming both; empty when the
    // name is free or is held by that very file.
    std::string placeTakenReason(const std::string& strLocalFile, const std::string& strISOPath) const;
    // Adds a local folder and everything below it as a directory of strISOPath;
    // folders of a name already there (case ignored) are merged. False when the
    // path is not a folder; raises 53 when nothing is there. Hidden entries,
    // pipes, sockets, devices and links to nothing are left out and listed in
    // SkippedEntries. Raises, adding nothing, when a file would take the place
    // of another one (58, naming both) or cannot be read (75).
    bool AddDir(const std::string& strLocalDir, const std::string& strISOPath);
    struct SkippedEntry {
        std::string localPath;
        std::string reason;
    };
    // What the last AddDir left out, in the order met.
    const std::vector<SkippedEntry>& SkippedEntries() const { return skipped_; }
    bool NewDir(const std::string& strISOPath, const std::string& strNewDir, const std::string& sFullLoacalPath = {});
    // The directory strISOPath ("\\A\\B\\") with every missing folder on the way to it; false
    // while busy, or when a part is empty or names a directory's parent ("." or "..").
    bool NewDirs(const std::string& strISOPath);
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

    // --- the files of earlier sessions ------------------------------------------
    struct KeptSession {
        size_t keptFiles = 0;
        // Earlier entries the tree's own files or folders take the place of ("\A\X.MP3").
        std::vector<std::string> replaced;
        // Earlier entries that cannot be listed again, each with the reason.
        std::vector<std::string> leftOut;
    };
    // Lists the folders and files of a recorded session in the tree, each file at the
    // extent where it is recorded: a build writes their directory records, not their
    // data, and they take no room. A file or folder of the tree at the path of an
    // earlier one replaces it; what the reader left out is left out here too. A burn
    // does this in its own copy (CopyForBurn). Raises kCannotPerform while a build runs.
    KeptSession KeepRecordedSession(const RecordedSession& session);
    // A builder of the same tree, identifiers, name settings, start, clock and host yield (its
    // events unset), for a burn that adds to the tree without touching this one.
    std::shared_ptr<clsISO9660Writer> CopyForBurn() const;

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
    // the file or entry. The image is written beside strFile and takes its
    // place only when complete and on disk, so a failed or interrupted build
    // leaves strFile as it was. Refused before anything is written (75): a
    // link, device, pipe, socket or folder at strFile, and a strFile that is
    // one of the tree's local files. A local file that cannot be read or has
    // changed length fails the build.
    bool CreateISO(const std::string& strFile, bool bHeaderOnly);
    // CreateISO, keeping what it wrote as a block source of the whole image,
    // whether strFile received all of it or its header only: the source holds
    // the header and reads each file only when its run is taken. A track sent
    // from it is byte for byte the image file of the same tree and ImageStart.
    BlockSource CreateISOSource(const std::string& strFile, bool bHeaderOnly);
    // An estimate of the image in bytes (the progress maximum); smaller than the image.
    int32_t ISOSize() const;
    // Sectors of the whole image as CreateISO would write it now, from the planned layout.
    int32_t ImageSectors() const;

    // Joliet: a second hierarchy with the local names as UCS-2 (up to 64
    // characters, cut at a character boundary and kept unique), sharing the
    // file data. Off by default.
    bool Joliet() const { return joliet_; }
    void setJoliet(bool on);
    // Player-safe: the primary hierarchy records ISO 9660 level-2 names
    // (A-Z 0-9 _, up to 31 characters with one dot, unique in their
    // directory, numbered in the user's order where they clash) and the build
    // refuses directories more than 8 levels deep. Off by default.
    bool PlayerSafe() const { return playerSafe_; }
    void setPlayerSafe(bool on);
    // The entries whose Joliet names differ from their own (cut to Joliet's length, a character
    // it cannot hold replaced), as the image with Joliet names records them (iso/name_changes.h).
    // `playerSafe` and `jolietLongest` as the image will be built, when they are not set yet.
    std::vector<NameChange> JolietNameChanges() const { return JolietNameChanges(playerSafe_, jolietLongest()); }
    std::vector<NameChange> JolietNameChanges(bool playerSafe, size_t jolietLongest) const;
    // Joliet names up to 103 characters (kJolietLongLongestName), the length Windows, Linux and
    // libarchive read, instead of the 64 of the Joliet rules. Off by default.
    bool JolietLongNames() const { return jolietLong_; }
    void setJolietLongNames(bool on);
    size_t jolietLongest() const { return jolietLong_ ? kJolietLongLongestName : kJolietLongestName; }
    // The disc block where sector 0 of the image will be (a later session
    // starts past 0): added to every location the image records and to its
    // volume space size; the entries' Location stays counted from the image's
    // first sector. 0 by default; raises 5 for a negative block, and a
    // build raises 6 when the image would end past the signed 32-bit range.
    int32_t ImageStart() const { return imageStart_; }
    void setImageStart(int32_t block);

    // --- project files -------------------------------------------------------
    // Writes the tree (and the Joliet, PlayerSafe and JolietLongNames settings when on) to
    // strLocal, replacing only an ordinary file, never a link, device, pipe or
    // folder. False on failure, with the reason in `why` when given.
    bool SaveProject(const std::string& strLocal, std::string* why = nullptr) const;
    // Replaces the tree with the project's, and turns on the settings it
    // keeps; false, and nothing changed, for anything that is not a whole,
    // consistent project file, with the reason in `why` when given.
    bool LoadProject(const std::string& strLocal, std::string* why = nullptr);

    // --- events and the host -------------------------------------------------
    void onISOStart(StartHandler handler) { onStart_ = std::move(handler); }
    void onProgress(ProgressHandler handler) { onProgress_ = std::move(handler); }
    void setHostYield(HostYield yield) { yield_ = std::move(yield); }
    using NamesHandler = std::function<void(const std::vector<NameChange>& changes)>;
    // Called by a build with Joliet names once its plan is made, before the output is looked
    // at: what JolietNameChanges lists, taken from the build's own plan instead of a second one.
    void onJolietNames(NamesHandler handler) { onJolietNames_ = std::move(handler); }
    // The clock read for the volume and recording dates; the system's by default.
    void setTimeSource(TimeSource source) { now_ = std::move(source); }

    const Tree& tree() const { return tree_; }

private:
    // Appends a file that passed AddFile's existence test to a directory the caller
    // found in the tree; false when the directory already holds the name.
    bool addCheckedFile(std::string name, const SharedString& localDir, const SharedString& isoDir, int64_t length);
    std::string placeTakenReason(const std::string& local, const std::string& isoDir, const std::string& name) const;
    void refuseClash(const std::string& local, const std::string& isoDir, const std::string& name) const;
    // NewDir without the busy test, for the folder scan.
    bool newDir(const std::string& strISOPath, const std::string& strNewDir, const std::string& sFullLoacalPath);
    // `listed`, when given, is the folder's listing asked for ahead of the scan (folder_listings_ahead.h).
    void scanFolder(const std::string& folder, const std::string& isoDir, std::vector<FileIdentity>& trail,
                    FolderListingsAhead& ahead, const std::shared_ptr<PendingListing>& listed);
    void progress(int32_t lngMax, int32_t lngValue) const;
    // The layout of the tree as it stands (iso/layout.h), planned once for everyone who asks
    // with the same options until the tree changes: a burn asks for its list of changed names,
    // for the room its plan checks and for its build. A host may ask while its burn's job builds.
    std::shared_ptr<const Layout> plannedLayout(const ImageOptions& options) const;
    // The same, not kept for anyone after: the build's, which holds it as long as it needs it.
    std::shared_ptr<const Layout> takePlannedLayout(const ImageOptions& options);
    LocalTime now() const { return now_ ? now_() : localNow(); }
    // True while CreateISO or AddDir runs; `raiseWhileBusy` raises kCannotPerform naming `member`.
    bool busy() const { return busy_ > 0; }
    void raiseWhileBusy(const char* member) const;
    struct BusyScope {
        explicit BusyScope(clsISO9660Writer& w) : writer(w) { ++writer.busy_; }
        ~BusyScope() { --writer.busy_; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        clsISO9660Writer& writer;
    };

    Tree tree_;
    std::string volumeId_, systemId_, publisherId_, appId_;
    bool joliet_ = false;
    bool playerSafe_ = false;
    bool jolietLong_ = false;
    int32_t imageStart_ = 0;
    int busy_ = 0;
    std::vector<SkippedEntry> skipped_;
    StartHandler onStart_;
    ProgressHandler onProgress_;
    NamesHandler onJolietNames_;
    HostYield yield_;
    TimeSource now_;
    struct PlannedLayout {
        uint64_t treeRevision = 0;
        ImageOptions options;
        std::shared_ptr<const Layout> layout;
    };
    mutable std::mutex plannedMutex_;
    mutable PlannedLayout planned_;
};

}  // namespace velmora::iso
