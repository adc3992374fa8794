// Memory a peer program hands the shim in an ioctl or read: copied in and out as the
// kernel does (copy_from_user, copy_to_user), so a null or bad pointer is EFAULT for
// the caller instead of a crash inside it.
#pragma once

#include <cstddef>

namespace velmora::sim::shim {

// Each returns false when some byte of the caller's memory cannot be read (or written).
bool copyIn(void* ours, const void* theirs, size_t length);
bool copyOut(void* theirs, const void* ours, size_t length);

template <class T>
bool putValue(void* theirs, const T& value) {
    return copyOut(theirs, &value, sizeof value);
}

}  // namespace velmora::sim::shim
