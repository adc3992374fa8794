// The data file of a disc: user block N at byte N x 2048, holes read as zeros.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::sim {

class DataFile {
public:
    // Opens (creating when `create`) the file; throws velmora::Failure naming it.
    DataFile(const std::string& path, bool create);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    void write(int32_t lba, std::span<const uint8_t> bytes);
    void read(int32_t lba, std::span<uint8_t> out);
    void zero(int32_t lba, int32_t blocks);
    void truncate(int64_t bytes);
    void sync();
    const std::string& path() const { return path_; }

private:
    [[noreturn]] void fail(const char* what) const;
    std::string path_;
    int fd_ = -1;
};

constexpr uint32_t kBlockSize = 2048;

}  // namespace velmora::sim
