// The command-line front end behind ./lumo.
#include "Command.h"

#include "winhost/hosted.h"

#include <cstdio>
#include <iostream>

namespace lumo::cli {
namespace {
int theExitCode = kOk;
}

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
    std::string error;
    if (winhost::hosted::EnsureMachine(&error))
        return true;
    Fail(error);
    return false;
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "lumo: " << e.what() << " (see --help)\n";
        return kBadArguments;
    }
    return theExitCode;
}
