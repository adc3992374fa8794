/*
 * Sorts the command-line words in one pass from left to right, and the lookups then read what that
 * pass stored. A word that starts like an option but is not in the given lists throws UsageError,
 * so a finished Args holds known options alone.
 */
#include "cli/args.h"

namespace velmora::cli {

Args::Args(const std::vector<std::string>& words, const std::set<std::string>& valued,
           const std::set<std::string>& flags) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            rest_.assign(words.begin() + long(i) + 1, words.end());
            return;
        }
        // A lone "-" has size 1 and so counts as positional.
        if (w.size() > 1 && w[0] == '-') {
            std::string name = w, inlineValue;
            bool hasInline = false;
            if (auto eq = w.find('='); w.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = w.substr(0, eq);
                inlineValue = w.substr(eq + 1);
                hasInline = true;
            }
            if (valued.count(name)) {
                if (!hasInline && i + 1 >= words.size()) throw UsageError("option " + name + " needs a value");
                // The next word is taken whatever it looks like: "-o --test" gives -o the value
                // "--test".
                values_.emplace(name, hasInline ? inlineValue : words[++i]);
            } else if (flags.count(name) && !hasInline) {
                // A flag with "=value" attached falls through to the usage error.
                flags_.insert(name);
            } else {
                throw UsageError("unknown option " + w);
            }
            continue;
        }
        positional_.push_back(w);
    }
}

std::optional<std::string> Args::value(const std::string& name) const {
    auto range = values_.equal_range(name);
    if (range.first == range.second) return std::nullopt;
    return std::prev(range.second)->second;  // the last one given wins
}

std::vector<std::string> Args::values(const std::string& name) const {
    std::vector<std::string> out;
    auto range = values_.equal_range(name);
    // A multimap keeps equal keys in the order they were inserted.
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
}

}  // namespace velmora::cli
