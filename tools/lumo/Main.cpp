// The command-line front end behind ./lumo.
#include "Command.h"

#include "winhost/hosted.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace lumo::cli {
namespace {
int theExitCode = kOk;

std::string CommandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// The words that name a command of a command: "frob" in "lumo frob" and in "lumo machine
// frob" names none, and "lumo machine" names none yet. CLI11 alone would only say that
// "a subcommand is required".
std::optional<std::string> CommandProblem(CLI::App& app, int argc, char** argv) {
    CLI::App* current = &app;
    std::string path;
    for (int i = 1; i < argc && !current->get_subcommands({}).empty(); ++i) {
        std::string word = argv[i];
        if (!word.empty() && word[0] == '-')
            return std::nullopt; // an option (--help, --version): the parser's
        CLI::App* next = nullptr;
        for (CLI::App* sub : current->get_subcommands({}))
            if (sub->get_name() == word)
                next = sub;
        if (!next)
            return path + "unknown command '" + word + "'; the commands are " +
                   CommandNames(*current) + " (see --help)";
        current = next;
        path += word + ": ";
    }
    if (!current->get_subcommands({}).empty())
        return path + "name a command: " + CommandNames(*current) + " (see --help)";
    return std::nullopt;
}

// Every command answers --version.
void AddVersionFlags(CLI::App& app) {
    app.set_version_flag("--version", std::string("lumo ") + LUMO_VERSION);
    for (CLI::App* sub : app.get_subcommands({}))
        AddVersionFlags(*sub);
}

} // namespace

void SetExitCode(int code) { theExitCode = code; }

void Fail(const std::string& text) { std::cerr << "lumo: " << text << "\n"; }

void Run(const std::function<int()>& body) {
    try {
        SetExitCode(body());
    } catch (const std::exception& e) {
        Fail(e.what());
        SetExitCode(kFailed);
    }
}

bool RequireMachine() {
    // A bad machine.conf stops the tools with its line: they never work on a machine
    // that silently runs on other settings than its file says.
    std::string error;
    winhost::hosted::MachineConfig config;
    if (winhost::hosted::EnsureMachine(&error) &&
        winhost::hosted::ReadConfig(winhost::hosted::MachineRoot(), &config, &error))
        return true;
    Fail(error);
    return false;
}

CLI::Validator NumberIn(double low, double high, bool whole, const std::string& words) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            char* end = nullptr;
            double value = std::strtod(text.c_str(), &end);
            bool good = !text.empty() && *end == '\0' && value >= low && value <= high &&
                        (!whole || std::floor(value) == value);
            return good ? std::string() : "'" + text + "' " + words;
        },
        "");
}

} // namespace lumo::cli

int main(int argc, char** argv) {
    using namespace lumo::cli;
    CLI::App app{"lumo: the tools of the hosted machine of the VELK LUMO Port monitor"};
    app.name("lumo");
    app.require_subcommand(1);
    AddMachineCommands(app);
    AddLogCommands(app);
    AddRegCommands(app);
    AddFirewallCommands(app);
    AddDiscoverCommands(app);
    AddSpoolerCommands(app);
    AddSpoolCommands(app);
    AddStatusCommands(app);
    AddVersionFlags(app);
    if (std::optional<std::string> problem = CommandProblem(app, argc, argv)) {
        Fail(*problem);
        return kBadArguments;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "lumo: " << e.what() << " (see --help)\n";
        return kBadArguments;
    }
    return theExitCode;
}
