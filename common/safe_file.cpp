/*
 * Holds the part of SafeFile that is the same on each system: choosing a temporary name, writing
 * until nothing is left, and turning an error into a Failure. It relies on claimTemporaryName and
 * writeSome leaving their reason in errno. writeFileSafely shows the order of use: construct,
 * write, commit; an exception on the way lets the destructor remove the new file.
 */
#include "common/safe_file.h"

#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "common/local_path.h"

namespace velmora {

namespace {

constexpr int kTries = 100;

// FOLDER/.NAME for the target FOLDER/NAME: hidden, and showing whose it is.
std::string temporaryStem(const std::string& target) {
    // "a/b.iso" gives "a/.b.iso", and a bare "b.iso" gives ".b.iso".
    const size_t cut = lastLocalSeparator(target);
    if (cut == std::string::npos) return "." + target;
    return target.substr(0, cut + 1) + "." + target.substr(cut + 1);
}

}  // namespace

void SafeFile::fail(const std::string& what, int error) {
    discard();
    raise(kPathFileAccess, source_, what + " " + target_ + ": " + std::strerror(error));
}

void SafeFile::giveTemporaryName() {
    const std::string stem = temporaryStem(target_);
    for (int i = 0; i < kTries; ++i) {
        std::string name = stem + uniqueSuffix() + ".part";
        if (claimTemporaryName(name)) {
            tempName_ = std::move(name);
            return;
        }
        // Only a name already taken is worth another try.
        if (errno != EEXIST) fail("cannot create", errno);
    }
    fail("cannot find a free temporary name for", EEXIST);
}

void SafeFile::write(const void* data, size_t length) {
    auto p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const long done = writeSome(p, length);
        // A write of 0 bytes sets no errno; it is reported as a full disk instead of looping
        // forever.
        if (done <= 0) fail("cannot write", done < 0 ? errno : ENOSPC);
        p += done;
        length -= size_t(done);
    }
}

void writeFileSafely(const std::string& path, std::string_view bytes, const std::string& source) {
    SafeFile file(path, source);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace velmora
