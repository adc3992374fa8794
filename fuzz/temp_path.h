// The one file (or disc file pair) a target works on: named once per process
// in the temporary folder, removed when the process ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace velmora::fuzz {

class TempPath {
public:
    explicit TempPath(const std::string& stem)
        : path_((std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()))).string()) {}
    ~TempPath() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        std::filesystem::remove(path_ + ".json", ignored);   // the state and lock files beside a disc
        std::filesystem::remove(path_ + ".lock", ignored);
    }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    const std::string& str() const { return path_; }

private:
    std::string path_;
};

// The disc of the simulated recorder targets.
inline const std::string& discPath() {
    static const TempPath path("velmora-fuzz-disc");
    return path.str();
}

}  // namespace velmora::fuzz
