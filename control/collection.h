// A 1-based collection as the control's drive and speed lists and the host's
// collections are: Item and Remove outside 1..Count raise "Subscript out of range".
#pragma once

#include <cstdint>
#include <vector>

#include "common/failure.h"

namespace velmora::control {

template <typename T>
class Collection {
public:
    void Add(T item) { items_.push_back(std::move(item)); }
    int32_t Count() const { return int32_t(items_.size()); }
    const T& Item(int32_t index) const { return items_[slot(index)]; }
    void Remove(int32_t index) { items_.erase(items_.begin() + long(slot(index))); }
    void Clear() { items_.clear(); }
    const std::vector<T>& items() const { return items_; }

private:
    size_t slot(int32_t index) const {
        if (index < 1 || index > Count()) raise(kSubscriptOutOfRange, "Collection");
        return size_t(index - 1);
    }
    std::vector<T> items_;
};

}  // namespace velmora::control
