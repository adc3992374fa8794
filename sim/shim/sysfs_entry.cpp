// Entry points of the SG_IO shim that only the sysfs view needs: reading the links of
// /sys, and resolving a path through them, inside the private tree (sim/shim/sysfs_view.h).
// A resolved path is given back as the machine would give it, under /sys.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <glob.h>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

#include "sim/shim/shim_device.h"

using velmora::sim::ShimDevices;

namespace {

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::optional<std::string> redirected(const char* path) noexcept {
    ShimDevices* d = ShimDevices::instance();
    if (!d || !path || path[0] != '/') return std::nullopt;
    try {
        return d->sysfsPath(path);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

ssize_t readlink(const char* path, char* buf, size_t size) noexcept {
    static auto real = next<ssize_t (*)(const char*, char*, size_t)>("readlink");
    if (auto p = redirected(path)) return real(p->c_str(), buf, size);
    return real(path, buf, size);
}

ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t size) noexcept {
    static auto real = next<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
    if (auto p = redirected(path)) return real(dirfd, p->c_str(), buf, size);
    return real(dirfd, path, buf, size);
}

char* realpath(const char* path, char* resolved) noexcept {
    static auto real = next<char* (*)(const char*, char*)>("realpath");
    auto p = redirected(path);
    if (!p) return real(path, resolved);
    char* inTree = real(p->c_str(), nullptr);
    if (!inTree) return nullptr;
    std::string shown = inTree;
    std::free(inTree);
    try {
        if (auto machine = ShimDevices::instance()->sysfsShown(shown)) shown = *machine;
    } catch (...) {
        return errno = ENOMEM, nullptr;
    }
    if (shown.size() >= PATH_MAX) return errno = ENAMETOOLONG, nullptr;
    if (!resolved && !(resolved = static_cast<char*>(std::malloc(PATH_MAX)))) return errno = ENOMEM, nullptr;
    std::memcpy(resolved, shown.c_str(), shown.size() + 1);
    return resolved;
}

char* canonicalize_file_name(const char* path) noexcept { return realpath(path, nullptr); }

// A pattern under /sys matches on the machine and in the private tree; what matches in the tree
// is named as the machine would name it, and counts once.
int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* found) noexcept {
    static auto real = next<int (*)(const char*, int, int (*)(const char*, int), glob_t*)>("glob");
    ShimDevices* d = ShimDevices::instance();
    if (!d || !pattern || std::strncmp(pattern, "/sys/", 5) != 0 || (flags & GLOB_ALTDIRFUNC))
        return real(pattern, flags, errfunc, found);
    try {
        const std::string root = d->sysfsRoot();
        if (root.empty()) return real(pattern, flags, errfunc, found);
        flags &= ~GLOB_NOCHECK;   // the pattern itself is no match of either
        int result = real(pattern, flags, errfunc, found);
        if (result != 0 && result != GLOB_NOMATCH) return result;
        const size_t offs = (flags & GLOB_DOOFFS) ? found->gl_offs : 0, before = found->gl_pathc;
        std::set<std::string> seen;
        for (size_t i = offs; i < offs + before; ++i) seen.insert(found->gl_pathv[i]);
        const std::string inTree = root + (pattern + std::strlen("/sys"));
        result = real(inTree.c_str(), flags | GLOB_APPEND, nullptr, found);
        if (result != 0 && result != GLOB_NOMATCH) return result;
        size_t kept = offs + before;
        for (size_t i = kept; i < offs + found->gl_pathc; ++i) {
            std::string shown = "/sys" + std::string(found->gl_pathv[i] + root.size());
            std::free(found->gl_pathv[i]);
            found->gl_pathv[i] = nullptr;
            if (!seen.insert(shown).second) continue;
            if (!(found->gl_pathv[kept] = strdup(shown.c_str()))) return GLOB_NOSPACE;
            ++kept;
        }
        found->gl_pathc = kept - offs;
        if (found->gl_pathv) found->gl_pathv[kept] = nullptr;
        return found->gl_pathc > 0 ? 0 : GLOB_NOMATCH;
    } catch (...) {
        return GLOB_NOSPACE;
    }
}

int glob64(const char* pattern, int flags, int (*errfunc)(const char*, int), glob64_t* found) noexcept {
    // glob64_t and glob_t are one layout on 64-bit Linux.
    return glob(pattern, flags, errfunc, reinterpret_cast<glob_t*>(found));
}

}  // extern "C"
#pragma GCC visibility pop
