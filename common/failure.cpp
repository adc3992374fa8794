/*
 * Turns a failure number into an exception whose what() and description() hold the same text.
 * raise passes the caller's description on, and asks failureText for the standard wording only
 * when that description is empty.
 */
#include "common/failure.h"

namespace velmora {

const char* failureText(int number) {
    switch (number) {
    case kInvalidArgument: return "Invalid procedure call or argument";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kCannotPerform: return "Can't perform requested operation";
    case kTypeMismatch: return "Type mismatch";
    case kInternalError: return "Internal error";
    case kFileNotFound: return "File not found";
    case kNoSuchDrive: return "Device unavailable";
    case kFileAlreadyExists: return "File already exists";
    case kPathFileAccess: return "Path/File access error";
    case kObjectNotSet: return "Object variable not set";
    // Numbers without a case of their own, such as kNoInterfaces (11) or kNotSupported (445), get
    // this general text too.
    default: return "Application-defined or object-defined error";
    }
}

// The base is initialized first, so it copies the description before the last initializer moves it
// away.
Failure::Failure(int number, std::string source, std::string description)
    : std::runtime_error(description), number_(number), source_(std::move(source)),
      description_(std::move(description)) {}

void raise(int number, const std::string& source, const std::string& description) {
    throw Failure(number, source, description.empty() ? failureText(number) : description);
}

}  // namespace velmora
