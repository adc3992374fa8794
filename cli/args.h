// A small command-line reader: "--name value", "--flag", "--" ends options,
// everything else is positional.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Args {
public:
    // `valued` lists the options that take a value, `flags` the ones that do not
    // (both with their dashes, "-o" or "--volume-id"). Unknown options are usage errors.
    Args(const std::vector<std::string>& words, const std::set<std::string>& valued,
         const std::set<std::string>& flags);

    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }
    // The words after "--", untouched (a command to run, for example).
    const std::vector<std::string>& rest() const { return rest_; }

private:
    std::multimap<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
    std::vector<std::string> rest_;
};

}  // namespace velmora::cli
