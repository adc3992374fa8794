// What the velmora command tells of the names and identifiers an image records
// otherwise than the user gave them: each Joliet name that had to change, and each
// identifier as it will be recorded, before anything is built or burnt.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "iso/iso9660_writer.h"

namespace velmora::cli {

// The name choices of velmora burn and velmora image beyond their defaults.
struct NameChoices {
    bool plainNames = false;  // the names as they are in the primary names, without Joliet
    bool jolietLong = false;  // Joliet names up to 103 characters
};
// Adds --plain-names and --joliet-long to `app`.
void addNameOptions(CLI::App& app, NameChoices& choices);

// The identifiers the user gave on the command line; empty ones were not given.
struct GivenIdentifiers {
    std::string volume, system, publisher, app;
};

// Prints, under "velmora COMMAND:", every given identifier `image` records otherwise, and
// (with Joliet names on) every Joliet name that is cut or changed, with what it becomes.
// `jolietLongest`: the characters of a Joliet name the image will have (iso/names.h).
void showChangedNames(const iso::clsISO9660Writer& image, const GivenIdentifiers& given, bool joliet,
                      bool playerSafe, size_t jolietLongest, const char* command);
// The identifiers alone, and the Joliet names alone (from a build's own plan: see
// clsISO9660Writer::onJolietNames), of what showChangedNames prints.
void showChangedIdentifiers(const iso::clsISO9660Writer& image, const GivenIdentifiers& given, const char* command);
void showJolietNameChanges(const std::vector<iso::NameChange>& changes, const char* command);

}  // namespace velmora::cli
