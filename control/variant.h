// The values the automation interface carries: empty, Boolean, Integer, Long,
// String, an array of String and a collection passed by reference. Reading a
// value as another type converts the way automation does, or raises "Type
// mismatch" (13) or "Overflow" (6).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::control {

template <typename T>
class Collection;
class Variant;
// A host's collection: 1-based, any kind of value.
using VariantCollection = Collection<Variant>;

// The automation type codes of the values.
enum class VarType : int32_t {
    Empty = 0,
    Integer = 2,       // signed 16-bit
    Long = 3,          // signed 32-bit
    String = 8,
    Collection = 9,    // an object: the host's collection, by reference
    Boolean = 11,      // True = -1 in the automation form
    Variant = 12,      // any of these (declared results of some members)
    StringArray = 0x2008,
};

const char* varTypeName(VarType type);

class Variant {
public:
    Variant() = default;
    explicit Variant(bool value) : type_(VarType::Boolean), boolean_(value) {}
    explicit Variant(int16_t value) : type_(VarType::Integer), number_(value) {}
    explicit Variant(int32_t value) : type_(VarType::Long), number_(value) {}
    explicit Variant(std::string value) : type_(VarType::String), string_(std::move(value)) {}
    explicit Variant(const char* value) : Variant(std::string(value ? value : "")) {}
    explicit Variant(std::vector<std::string> value) : type_(VarType::StringArray), strings_(std::move(value)) {}
    explicit Variant(VariantCollection& collection) : type_(VarType::Collection), collection_(&collection) {}

    VarType type() const { return type_; }
    bool empty() const { return type_ == VarType::Empty; }

    bool asBoolean() const;
    int16_t asInteger() const;
    int32_t asLong() const;
    std::string asString() const;
    const std::vector<std::string>& asStrings() const;
    VariantCollection& asCollection() const;

    bool operator==(const Variant& other) const = default;

private:
    [[noreturn]] void mismatch(VarType wanted) const;

    // Only the member of the type is set; the others keep their defaults.
    VarType type_ = VarType::Empty;
    bool boolean_ = false;
    int32_t number_ = 0;  // Integer and Long
    std::string string_;
    std::vector<std::string> strings_;
    VariantCollection* collection_ = nullptr;
};

}  // namespace velmora::control
