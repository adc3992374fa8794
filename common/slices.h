// Work over a long list shared out among a few threads, each over items that follow
// each other, for lists of system calls that wait on the file system (the lookups of
// many files): a hundred thousand of them one after another take a tenth of a second.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora {

inline constexpr unsigned kMostSliceThreads = 4;

// Calls `work(first, last)` for slices of [0, count) on up to kMostSliceThreads threads (no
// more than the processor has), each slice at least `perThread` items long; on the calling
// thread alone when the list is shorter than two slices. A slice's failure is raised on the
// caller's thread once every slice has ended, the first in item order.
void inSlices(size_t count, size_t perThread, const std::function<void(size_t first, size_t last)>& work);

}  // namespace velmora
