// The host yield: one call that lets the host's loop process what is pending.
// Long work calls it at fixed points; an empty function means "no host".
#pragma once

#include <functional>

namespace velmora {

using HostYield = std::function<void()>;

inline void yieldToHost(const HostYield& yield) {
    if (yield) yield();
}

}  // namespace velmora
