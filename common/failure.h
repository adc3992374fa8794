// Failures raised to the caller: one exception type that carries the failure
// number, the source that raised it and a description a person can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

// The run-time failure numbers the component raises.
enum FailureNumber : int {
    kInvalidArgument = 5,
    kOverflow = 6,
    kSubscriptOutOfRange = 9,
    kFileNotFound = 53,
    kFileAlreadyExists = 58,
    kPathFileAccess = 75,
    kObjectNotSet = 91,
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
