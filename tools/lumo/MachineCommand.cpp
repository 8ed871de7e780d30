// lumo machine init | info | reboot
#include "Command.h"
#include "winhost/hosted.h"
#include "winhost/system.h"
#include "winhost/text.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

namespace lumo::cli {
namespace {

// The settings that machine init was given, as machine.conf spells them.
using Settings = std::vector<std::pair<std::string, std::string>>;

// Each given setting checked by the rules that reading machine.conf applies: a value the
// machine would refuse is never written.
bool CheckSettings(const Settings& settings, winhost::hosted::MachineConfig* config) {
    for (const auto& [key, value] : settings) {
        std::string problem;
        if (!winhost::hosted::SetConfigValue(config, key, value, &problem)) {
            Fail("--" + key + " " + problem);
            return false;
        }
    }
    return true;
}

// An existing machine keeps its registry, its files and its other settings; a bad line
// of its machine.conf is mended when it is one of the given settings, and refused with
// its line otherwise.
bool UpdateConfig(const std::string& root, const Settings& settings) {
    winhost::hosted::MachineConfig existing;
    std::vector<winhost::hosted::ConfigProblem> problems;
    std::string error;
    if (!winhost::hosted::ReadConfigLines(root, &existing, &problems, &error)) {
        Fail(error);
        return false;
    }
    for (const auto& problem : problems) {
        bool mended = false;
        for (const auto& setting : settings)
            mended = mended || setting.first == problem.key;
        if (!mended) {
            Fail(problem.text + "; mend or remove that line");
            return false;
        }
    }
    if (!CheckSettings(settings, &existing) ||
        !winhost::hosted::WriteConfig(root, existing, &error)) {
        Fail(error);
        return false;
    }
    return true;
}

int Init(const Settings& settings) {
    winhost::hosted::MachineConfig config;
    if (!CheckSettings(settings, &config))
        return kBadArguments;
    std::string root = winhost::hosted::MachineRoot();
    std::string error;
    if (std::ifstream(root + "/machine.conf") && !UpdateConfig(root, settings))
        return kFailed;
    if (!winhost::hosted::InitMachine(root, config, &error)) {
        Fail(error);
        return kFailed;
    }
    std::cout << "machine " << root << " is ready\n";
    return kOk;
}

std::string RestartText() {
    auto request = winhost::hosted::RestartRequest();
    if (!request)
        return "not requested";
    std::map<std::string, std::string> fields;
    std::istringstream lines(*request);
    std::string line;
    while (std::getline(lines, line))
        if (size_t eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields["action"] + " requested by " + fields["user"] + " at " + fields["time"] +
           " (lumo machine reboot carries it out)";
}

std::string Describe(const winhost::hosted::RestartOperation& op) {
    std::string text = op.target.empty() ? "delete " + op.source
                                         : "move " + op.source + " to " + op.target +
                                               (op.replace ? " (replacing)" : "");
    return winhost::AnsiToUtf8(text) + "  [" + op.from + "]";
}

int Info() {
    if (!RequireMachine())
        return kFailed;
    const auto& c = winhost::hosted::Config();
    const auto* os = winhost::hosted::FindSystem(c.os);
    std::cout << "folder:         " << winhost::hosted::MachineRoot() << "\n"
              << "system:         " << c.os << " (" << (os ? os->title : "?") << ")\n"
              << "code page:      " << c.codePage << "\n"
              << "administrators: root and group '" << c.administrators << "'\n"
              << "caller:         " << winhost::hosted::HostUserName()
              << (winhost::IsUserAdmin() ? " (administrator)" : " (ordinary user)") << "\n"
              << "time scale:     " << c.timeScale << "\n"
              << "network:        " << c.network << "\n"
              << "computer name:  " << c.computerName << "\n"
              << "elevation:      the consent prompt is answered "
              << (c.elevationConsent ? "yes" : "no") << "\n";
    std::cout << "restart:        " << RestartText() << "\n";
    auto pending = winhost::hosted::PendingRestartOperations();
    std::cout << "at restart:     "
              << (pending.empty() ? std::string("nothing scheduled")
                                  : std::to_string(pending.size()) + " file operations")
              << "\n";
    for (const auto& op : pending)
        std::cout << "  " << Describe(op) << "\n";
    return kOk;
}

// Carries out what waits for a restart: the file moves and deletions scheduled for it
// (in the registry on the NT line, in wininit.ini on the 95 family), and clears the
// restart request. The services of the machine join here as they come.
int Reboot() {
    if (!RequireMachine())
        return kFailed;
    bool allDone = true;
    std::vector<std::string> lines = winhost::hosted::CarryOutRestart(&allDone);
    std::cout << "restarting machine " << winhost::hosted::MachineRoot() << "\n";
    if (lines.empty())
        std::cout << "  nothing was scheduled for the restart\n";
    for (const std::string& line : lines)
        std::cout << "  " << line << "\n";
    if (!allDone) {
        Fail("some operations could not be carried out");
        return kFailed;
    }
    std::cout << "machine restarted\n";
    return kOk;
}

} // namespace

void AddMachineCommands(CLI::App& app) {
    auto* machine = app.add_subcommand("machine", "create, show or restart the hosted machine");
    machine->require_subcommand(1);

    auto* init =
        machine->add_subcommand("init", "create the machine folder (or change its settings)");
    static std::string os, timescale, elevation;
    std::string systems;
    for (const auto& s : winhost::hosted::KnownSystems())
        systems += std::string(systems.empty() ? "" : ", ") + s.name;
    init->add_option("--os", os, "the emulated system: " + systems + " (default xp-sp2)");
    init->add_option("--timescale", timescale,
                     "how much faster than real time the machine runs: 0.001 to 1000 (default 1)");
    init->add_option("--elevation", elevation,
                     "how the user answers an elevation consent prompt: yes or no (default yes)");
    init->callback([init] {
        Settings settings;
        for (auto [key, value] : {std::pair{"os", &os}, std::pair{"timescale", &timescale},
                                  std::pair{"elevation", &elevation}})
            if (init->count(std::string("--") + key))
                settings.emplace_back(key, *value);
        Run([settings] { return Init(settings); });
    });

    auto* info = machine->add_subcommand("info", "show the machine's settings");
    info->callback([] { Run(Info); });

    auto* reboot = machine->add_subcommand(
        "reboot", "restart the machine: carry out the file moves and deletions scheduled for it");
    reboot->callback([] { Run(Reboot); });
}

} // namespace lumo::cli
