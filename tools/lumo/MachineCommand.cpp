// lumo machine init | info | reboot
#include "Command.h"

#include "winhost/hosted.h"
#include "winhost/system.h"

#include <iostream>

namespace lumo::cli {
namespace {

int Init(const std::string& os, const std::string& timescale) {
    winhost::hosted::MachineConfig config;
    if (!os.empty()) {
        if (!winhost::hosted::FindSystem(os)) {
            Fail("unknown system '" + os + "'; see lumo machine init --help");
            return kBadArguments;
        }
        config.os = os;
    }
    if (!timescale.empty())
        config.timeScale = std::stod(timescale);
    std::string root = winhost::hosted::MachineRoot();
    std::string error;
    winhost::hosted::MachineConfig existing;
    if (winhost::hosted::ReadConfig(root, &existing, &error)) {
        // An existing machine keeps its registry and files; only the settings given change.
        if (!os.empty())
            existing.os = config.os;
        if (!timescale.empty())
            existing.timeScale = config.timeScale;
        if (!winhost::hosted::WriteConfig(root, existing, &error)) {
            Fail(error);
            return kFailed;
        }
    }
    if (!winhost::hosted::InitMachine(root, config, &error)) {
        Fail(error);
        return kFailed;
    }
    std::cout << "machine " << root << " is ready\n";
    return kOk;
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
              << "computer name:  " << c.computerName << "\n";
    return kOk;
}

} // namespace

void AddMachineCommands(CLI::App& app) {
    auto* machine = app.add_subcommand("machine", "create, show or restart the hosted machine");
    machine->require_subcommand(1);

    auto* init = machine->add_subcommand("init", "create the machine folder (or change its settings)");
    static std::string os, timescale;
    std::string systems;
    for (const auto& s : winhost::hosted::KnownSystems())
        systems += std::string(systems.empty() ? "" : ", ") + s.name;
    init->add_option("--os", os, "the emulated system: " + systems + " (default xp-sp2)");
    init->add_option("--timescale", timescale, "how much faster than real time the machine runs");
    init->callback([] { Run([] { return Init(os, timescale); }); });

    auto* info = machine->add_subcommand("info", "show the machine's settings");
    info->callback([] { Run(Info); });
}

} // namespace lumo::cli
