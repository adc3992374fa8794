// velmora: build ISO images, run simulated recorders, list drives and show them.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "common/failure.h"
#include "cli/simulated.h"

namespace {

using namespace velmora::cli;

// "image", "sim run": the subcommands the line selected, for messages.
std::string selectedName(const CLI::App& app) {
    std::string name;
    for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        name += (name.empty() ? "" : " ") + sub->get_name();
    }
    return name;
}

std::string prefix(const std::string& command) { return command.empty() ? "velmora" : "velmora " + command; }

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Builds ISO 9660 images, shows CD/DVD drives and their discs, and runs simulated recorders.",
                 "velmora"};
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.require_subcommand(1);
    app.footer("velmora COMMAND --help shows the options of a command.");
    const std::vector<Command> commands = {addImage(app), addBurn(app), addSim(app),  addDrives(app), addInfo(app),
                                           addSpeeds(app), addEject(app), addLoad(app), addCloseSession(app),
                                           addBlank(app)};
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        const std::string command = selectedName(app);
        if (argc < 2) {
            std::fputs(app.help().c_str(), stderr);
        } else {
            std::fprintf(stderr, "%s: %s (see %s --help)\n", prefix(command).c_str(), e.what(),
                         prefix(command).c_str());
        }
        return kExitUsage;
    }
    const std::string command = selectedName(app);
    // The drives this program offers: CD/DVD devices, and simulated recorders named as sim:DISC.
    offerSimulatedDrives();
    for (const Command& c : commands) {
        if (!c.app->parsed()) continue;
        try {
            return c.run();
        } catch (const UsageError& e) {
            std::fprintf(stderr, "%s: %s (see %s --help)\n", prefix(command).c_str(), e.what(),
                         prefix(command).c_str());
            return kExitUsage;
        } catch (const velmora::Failure& e) {
            std::fprintf(stderr, "%s: %s (failure %d in %s)\n", prefix(command).c_str(), e.description().c_str(),
                         e.number(), e.source().c_str());
            return kExitFailure;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", prefix(command).c_str(), e.what());
            return kExitFailure;
        }
    }
    return kExitUsage;
}
