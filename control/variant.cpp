/*
 * Converts a stored value when it is read as another type. For the integer types a string goes
 * through parseWhole into 64 bits and narrowed then checks the range, so text that is no whole
 * number ends in a type mismatch and a number that is too large in an overflow. asLong is the
 * common path for Boolean and numbers; asInteger and asBoolean handle strings themselves and pass
 * those other types on to it.
 */
#include "control/variant.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include "common/failure.h"

namespace velmora::control {

namespace {

constexpr const char* kSource = "Variant";

bool equalsIgnoringCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i)
        if (i >= text.size() || std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(word[i]))) return false;
    return i == text.size();
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A whole number written in decimal; nothing when the text is not one.
std::optional<int64_t> parseWhole(const std::string& text) {
    std::string t = trimmed(text);
    // from_chars takes a minus sign but no plus, so a leading plus is stepped over.
    const char* begin = t.data() + (t.size() > 1 && t[0] == '+' ? 1 : 0);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
    // Stands for too large: narrowed turns it into an overflow, and asBoolean reads it as True.
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
    // The whole text must be used up: "12" passes, while "12.5" stops at the point and is refused.
    if (ec != std::errc{} || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return value;
}

template <typename T>
T narrowed(int64_t value, const char* typeName) {
    // 40000 passes for a Long but raises for an Integer, whose largest value is 32767.
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        raise(kOverflow, kSource, std::to_string(value) + " does not fit an " + typeName);
    return T(value);
}

}  // namespace

const char* varTypeName(VarType type) {
    switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::String: return "String";
    case VarType::Collection: return "Collection";
    case VarType::Boolean: return "Boolean";
    case VarType::Variant: return "Variant";
    case VarType::StringArray: return "String()";
    }
    return "unknown";
}

void Variant::mismatch(VarType wanted) const {
    raise(kTypeMismatch, kSource,
          std::string("Type mismatch: a ") + varTypeName(type()) + " cannot be read as a " + varTypeName(wanted));
}

// Strings do not go through asLong, whose range would get in the way: "3000000000" is True here
// but an overflow there.
bool Variant::asBoolean() const {
    if (type_ == VarType::Boolean) return boolean_;
    if (type_ == VarType::String) {
        if (equalsIgnoringCase(string_, "True")) return true;
        if (equalsIgnoringCase(string_, "False")) return false;
        if (std::optional<int64_t> n = parseWhole(string_)) return *n != 0;
        mismatch(VarType::Boolean);
    }
    return asLong() != 0;
}

int32_t Variant::asLong() const {
    switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return boolean_ ? -1 : 0;
    case VarType::Integer:
    case VarType::Long: return number_;
    case VarType::String:
        if (std::optional<int64_t> n = parseWhole(string_)) return narrowed<int32_t>(*n, "Long");
        break;
    default: break;
    }
    mismatch(VarType::Long);
}

int16_t Variant::asInteger() const {
    if (type_ == VarType::String) {
        if (std::optional<int64_t> n = parseWhole(string_)) return narrowed<int16_t>(*n, "Integer");
        mismatch(VarType::Integer);
    }
    // Refused here so that the message names Integer; asLong would name Long.
    if (type_ == VarType::StringArray || type_ == VarType::Collection) mismatch(VarType::Integer);
    return narrowed<int16_t>(asLong(), "Integer");
}

std::string Variant::asString() const {
    switch (type_) {
    case VarType::Empty: return {};
    case VarType::Boolean: return boolean_ ? "True" : "False";
    case VarType::Integer:
    case VarType::Long: return std::to_string(number_);
    case VarType::String: return string_;
    default: mismatch(VarType::String);
    }
}

const std::vector<std::string>& Variant::asStrings() const {
    if (type_ != VarType::StringArray) mismatch(VarType::StringArray);
    return strings_;
}

// The collection stays the host's: the value holds only its address, so the collection must
// outlive it.
VariantCollection& Variant::asCollection() const {
    if (type_ != VarType::Collection) mismatch(VarType::Collection);
    return *collection_;
}

}  // namespace velmora::control
