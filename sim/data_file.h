// The data file of a disc: user block N at byte N x 2048; holes inside the file
// read as zeros, and nothing is invented past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velmora::sim {

class DataFile {
public:
    // Opens the existing data file for reading and writing, or for reading alone when
    // the file or its file system is read-only. Throws velmora::Failure naming it when
    // it is missing (53), not an ordinary file or cannot be opened (75).
    explicit DataFile(const std::string& path);
    // A data file being made: `fd` is the new file's, owned by its maker.
    DataFile(const std::string& path, int fd) : path_(path), fd_(fd), ownsFd_(false) {}
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Each throws velmora::Failure naming the file when the system refuses.
    void write(int32_t lba, std::span<const uint8_t> bytes);
    // Reads into `out`; returns the bytes read, fewer than asked where the file ends.
    size_t read(int32_t lba, std::span<uint8_t> out);
    void zero(int32_t lba, int32_t blocks);
    void truncate(int64_t bytes);
    void sync();
    bool readOnly() const { return readOnly_; }
    const std::string& path() const { return path_; }

private:
    [[noreturn]] void fail(const char* what) const;
    std::string path_;
    int fd_ = -1;
    bool ownsFd_ = true;
    bool readOnly_ = false;
};

constexpr uint32_t kBlockSize = 2048;

// What identifies one version of a file: a file replaced by rename, or changed in
// place, has another stamp. A missing file has the empty stamp.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp&) const = default;
    bool sameFile(const FileStamp& o) const { return device == o.device && inode == o.inode; }
};
FileStamp fileStamp(const std::string& path);

}  // namespace velmora::sim
