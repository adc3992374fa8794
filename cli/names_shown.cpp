/*
 * Compares what the user gave with what the image object reports and writes a line to standard
 * error for each difference; nothing here changes the image. The identifier check is a string
 * comparison for each field, while the Joliet part prints a list of changes that is worked out
 * elsewhere. showChangedNames runs both, identifiers first, and the two halves can also be called
 * on their own.
 */
#include "cli/names_shown.h"

#include <cstdio>
#include <vector>

#include "common/failure.h"

namespace velmora::cli {

namespace {

void showIdentifier(const char* what, const std::string& given, const std::string& recorded, const char* command) {
    // An empty text means the option was not given, so a value the image holds by itself is not
    // reported as a change.
    if (given.empty() || given == recorded) return;
    std::fprintf(stderr, "velmora %s: the %s \"%s\" is recorded as \"%s\" (the characters an identifier holds)\n",
                 command, what, given.c_str(), recorded.c_str());
}

}  // namespace

// The flags are bound to the fields of `choices` and filled in when the line is parsed, so
// `choices` must outlive the parse and not only this call.
void addNameOptions(CLI::App& app, NameChoices& choices) {
    app.add_flag("--plain-names", choices.plainNames,
                 "record the names as they are in the primary names, without Joliet (by default the primary names "
                 "are strict ISO 9660 level-2 names, as --player-safe makes them, and Joliet holds the names as "
                 "they are)");
    app.add_flag("--joliet-long", choices.jolietLong,
                 "Joliet names up to 103 characters (the length Windows and Linux read) instead of 64");
}

void showChangedIdentifiers(const iso::clsISO9660Writer& image, const GivenIdentifiers& given, const char* command) {
    showIdentifier("volume id", given.volume, image.VolumeID(), command);
    showIdentifier("system id", given.system, image.SystemID(), command);
    showIdentifier("publisher", given.publisher, image.PublisherID(), command);
    showIdentifier("application id", given.app, image.AppID(), command);
}

void showJolietNameChanges(const std::vector<iso::NameChange>& changes, const char* command) {
    for (const iso::NameChange& change : changes)
        std::fprintf(stderr, "velmora %s: the Joliet name of %s is cut to \"%s\"\n", command, change.path.c_str(),
                     change.recorded.c_str());
}

void showChangedNames(const iso::clsISO9660Writer& image, const GivenIdentifiers& given, bool joliet,
                      bool playerSafe, size_t jolietLongest, const char* command) {
    showChangedIdentifiers(image, given, command);
    if (!joliet) return;
    std::vector<iso::NameChange> changes;
    // Only a Failure ends this quietly, and the identifiers are already printed by then; another
    // exception goes on to the caller.
    try {
        changes = image.JolietNameChanges(playerSafe, jolietLongest);
    } catch (const Failure&) {
        return;  // a tree the image cannot hold: the build says why
    }
    showJolietNameChanges(changes, command);
}

}  // namespace velmora::cli
