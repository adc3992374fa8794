// A private temporary folder for one test, removed with it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace velmora::testing {

class TempDir {
public:
    // /tmp/velmora-PURPOSE-PID-N, made empty.
    explicit TempDir(const std::string& purpose) {
        // The counter keeps folders of one process apart, the process id those of test programs
        // running side by side.
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("velmora-" + purpose + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        // An earlier process with the same id may have left a folder of this name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error code form does not throw on a failed removal, which in a destructor would end
        // the program.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::testing
