// Failures raised to the caller: one exception type that carries the failure
// number, the source that raised it and a description a person can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

// The run-time failure numbers the component raises.
// The failure numbers of the component, in one place: run-time numbers, then the control's own.
enum FailureNumber : int {
    kInvalidArgument = 5,
    kOverflow = 6,
    kOutOfMemory = 7,
    kSubscriptOutOfRange = 9,
    kCannotPerform = 17,      // "Can't perform requested operation": not while a burn runs
    kNoInterfaces = 11,       // the control's Init: neither ASPI nor pass-through works
    kTypeMismatch = 13,
    kInternalError = 51,
    kFileNotFound = 53,
    kNoSuchDrive = 68,        // "Device unavailable": a drive letter that names no CD/DVD drive
    kFileAlreadyExists = 58,
    kPathFileAccess = 75,
    kObjectNotSet = 91,
    kNoSuchMember = 438,      // "Object doesn't support this property or method"
    kNotSupported = 445,      // a member this build does not offer yet
    kWrongArgCount = 450,     // "Wrong number of arguments or invalid property assignment"
};

// Standard text for a failure number, used when the raiser has nothing better.
const char* failureText(int number);

class Failure : public std::runtime_error {
public:
    Failure(int number, std::string source, std::string description);

    int number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }

private:
    int number_;
    std::string source_;
    std::string description_;
};

// Raises a Failure; the description defaults to the standard text of the number.
[[noreturn]] void raise(int number, const std::string& source, const std::string& description = {});

}  // namespace velmora
