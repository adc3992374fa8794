// An index of 64-bit hashes in one open-addressed array: each hash stands
// beside a value (a position, a pointer) and the caller, who holds the keys
// themselves, tells apart values whose hashes are equal. At 100,000 entries a
// hash map with a node per entry pays an allocation per add and a cache miss
// per step of a lookup; this pays neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::iso {

template <class Value>
class HashSlots {
public:
    // Calls accept(value) for every value stored under `hash`, in no particular
    // order, until it answers true; returns a pointer to that value, or null.
    template <class Accept>
    const Value* find(uint64_t hash, Accept&& accept) const {
        if (slots_.empty()) return nullptr;
        hash = stored(hash);
        for (size_t i = start(hash);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.hash == kEmpty) return nullptr;
            if (s.hash == hash && accept(s.value)) return &s.value;
        }
    }

    // Adds the value under the hash; other values under the same hash stay.
    void insert(uint64_t hash, Value value) {
        if ((used_ + 1) * 4 > slots_.size() * 3) rehash(live_ + 1);
        hash = stored(hash);
        size_t i = start(hash);
        while (slots_[i].hash != kEmpty && slots_[i].hash != kErased) i = (i + 1) & mask();
        if (slots_[i].hash == kEmpty) ++used_;
        slots_[i] = {hash, value};
        ++live_;
    }

    // Removes the value under the hash; false when it is not there.
    bool erase(uint64_t hash, const Value& value) {
        if (slots_.empty()) return false;
        hash = stored(hash);
        for (size_t i = start(hash);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.hash == kEmpty) return false;
            if (s.hash == hash && s.value == value) {
                s = {kErased, Value{}};  // a later value under a colliding hash may lie past it
                --live_;
                return true;
            }
        }
    }

    // Room for `count` values without growing.
    void reserve(size_t count) {
        if (count * 4 > slots_.size() * 3) rehash(count);
    }
    void clear() {
        slots_.clear();
        used_ = live_ = 0;
    }
    size_t size() const { return live_; }

private:
    // A slot's hash tells its state: two values no stored hash takes mark an empty
    // slot and one whose value was removed (the hashes 0 and 1 are stored as 2 and 3).
    static constexpr uint64_t kEmpty = 0, kErased = 1;
    static uint64_t stored(uint64_t hash) { return hash > kErased ? hash : hash + 2; }
    struct Slot {
        uint64_t hash = kEmpty;
        Value value{};
    };

    size_t mask() const { return slots_.size() - 1; }
    // Hashes whose low bits agree (a caller's weak hash) still spread: the high bits are folded in.
    size_t start(uint64_t hash) const { return size_t((hash ^ (hash >> 29) ^ (hash >> 47)) & mask()); }

    // Grows to a power of two that holds `count` values at most three quarters full; erased slots go.
    void rehash(size_t count) {
        size_t size = 16;
        while (size * 3 < count * 4 + 4) size *= 2;
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(size, Slot{});
        used_ = live_ = 0;
        for (const Slot& s : old)
            if (s.hash != kEmpty && s.hash != kErased) insert(s.hash, s.value);
    }

    std::vector<Slot> slots_;  // a power of two long, or empty
    size_t used_ = 0;          // full and erased slots: what lookups walk over
    size_t live_ = 0;          // full slots
};

}  // namespace velmora::iso
