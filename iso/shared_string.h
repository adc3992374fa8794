// Text that many entries hold alike, kept once: the ISO folder and the local
// folder of every file a folder scan finds there point at one string, instead
// of a copy each (100,000 files in a few folders hold a few strings, not 200,000).
#pragma once

#include <memory>
#include <string>

namespace velmora::iso {

class SharedString {
public:
    SharedString() = default;
    // Implicit, so that an entry's folder is set from text as any string is.
    SharedString(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedString(const char* text) : SharedString(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : empty(); }
    operator const std::string&() const { return str(); }
    bool operator==(const SharedString& other) const { return text_ == other.text_ || str() == other.str(); }

private:
    static const std::string& empty() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> text_;
};

}  // namespace velmora::iso
