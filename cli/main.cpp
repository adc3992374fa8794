// velmora: build ISO images, run simulated recorders, list drives and show them.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "common/failure.h"
#include "cli/simulated.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "common/utf16_win.h"
#endif

namespace {

using namespace velmora::cli;

// "image", "sim run": the subcommands the line selected, for messages.
std::string selectedName(const CLI::App& app) {
    std::string name;
    // Walks down from the top-level app, one selected subcommand a level, until none is left: "sim
    // run" takes two rounds. The name stays empty when the line chose none.
    for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        name += (name.empty() ? "" : " ") + sub->get_name();
    }
    return name;
}

std::string prefix(const std::string& command) { return command.empty() ? "velmora" : "velmora " + command; }

// The arguments in UTF-8, the library's form of every path. Windows hands main() the command line
// in the ANSI code page, which loses any name outside it: the wide command line is taken instead,
// and the console shows UTF-8.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    ::SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(velmora::toUtf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments = utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    argc = int(pointers.size());
    pointers.push_back(nullptr);
    argv = pointers.data();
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
