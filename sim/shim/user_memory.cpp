// process_vm_readv/writev on the own process check every page the way the kernel's
// user copies do; where they are not permitted, a plain copy (null still refused).
#include "sim/shim/user_memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::sim::shim {

namespace {

enum class Way { In, Out };

bool copy(void* to, const void* from, size_t length, Way way) {
    if (length == 0) return true;
    if (!to || !from) return false;
    iovec local{way == Way::In ? to : const_cast<void*>(from), length};
    iovec remote{way == Way::In ? const_cast<void*>(from) : to, length};
    ssize_t n = way == Way::In ? ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0)
                               : ::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0);
    if (n == ssize_t(length)) return true;
    if (n >= 0 || errno == EFAULT) return false;
    std::memcpy(to, from, length);   // the system does not let us check (ENOSYS, EPERM)
    return true;
}

}  // namespace

bool copyIn(void* ours, const void* theirs, size_t length) { return copy(ours, theirs, length, Way::In); }
bool copyOut(void* theirs, const void* ours, size_t length) { return copy(theirs, ours, length, Way::Out); }

}  // namespace velmora::sim::shim
