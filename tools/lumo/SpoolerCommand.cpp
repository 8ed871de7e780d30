// lumo spooler start | stop | status: the machine's print spooler service.
#include "Command.h"
#include "ServiceControl.h"
#include "ServiceFiles.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"
#include "winhost/spoolerservice.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace lumo::cli {
namespace {

using spooler::ServiceControl;

double theStartTimeout = 60;
double theStopTimeout = 30;
bool theStatusJson = false;

int Start() {
    if (!RequireMachine())
        return kFailed;
    int pid = 0;
    if (ServiceControl::Running(&pid)) {
        std::cout << "the spooler runs already (pid " << pid << ")\n";
        return kOk;
    }
    std::string error;
    if (!ServiceControl::Start(theStartTimeout, &pid, &error)) {
        Fail(error);
        return kFailed;
    }
    std::cout << "spooler started (pid " << pid << "), serving on "
              << winhost::hosted::SpoolerSocketPath() << "\n";
    return kOk;
}

int Stop() {
    if (!RequireMachine())
        return kFailed;
    int pid = 0;
    if (!ServiceControl::Running(&pid)) {
        std::cout << "the spooler does not run\n";
        return kOk;
    }
    std::string error;
    if (!ServiceControl::Stop(theStopTimeout, &error)) {
        Fail(error);
        return kFailed;
    }
    std::cout << "spooler stopped (pid " << pid << ")\n";
    return kOk;
}

// How many records a listing of the spooler has, or -1 when it cannot be asked.
template <class Call> long Count(Call call) {
    DWORD needed = 0, count = 0;
    if (call(nullptr, 0, &needed, &count))
        return 0;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return -1;
    std::vector<BYTE> buffer(needed);
    if (!call(buffer.data(), needed, &needed, &count))
        return -1;
    return static_cast<long>(count);
}

int Status() {
    if (!RequireMachine())
        return kFailed;
    int pid = 0;
    bool running = ServiceControl::Running(&pid);
    long monitors = -1, printers = -1;
    if (running) {
        monitors = Count([](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
            return winhost::EnumMonitorsA(nullptr, 1, b, s, n, c);
        });
        printers = Count([](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
            return winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, s, n, c);
        });
    }
    if (theStatusJson) {
        nlohmann::ordered_json j = {{"running", running},
                                    {"pid", pid},
                                    {"socket", winhost::hosted::SpoolerSocketPath()},
                                    {"log", spooler::ServiceFiles::LogPath()},
                                    {"monitors", monitors},
                                    {"printers", printers}};
        std::cout << j.dump() << "\n";
    } else if (running) {
        std::cout << "spooler: running (pid " << pid << ")\n"
                  << "socket:  " << winhost::hosted::SpoolerSocketPath() << "\n"
                  << "log:     " << spooler::ServiceFiles::LogPath() << "\n"
                  << "monitors: " << monitors << ", printers: " << printers << "\n";
    } else {
        std::cout << "spooler: not running\n";
    }
    return running ? kOk : kFailed;
}

} // namespace

void AddSpoolerCommands(CLI::App& app) {
    auto* service = app.add_subcommand("spooler", "the machine's print spooler service");
    service->require_subcommand(1);
    auto* start = service->add_subcommand(
        "start", "start the spooler in the background (its record in run/spooler.log)");
    start->add_option("--timeout", theStartTimeout, "seconds to wait for it to serve (default 60)")
        ->check(CLI::Range(1.0, 3600.0));
    start->callback([] { Run(Start); });
    auto* stop = service->add_subcommand(
        "stop", "stop the spooler (queued jobs stay and print after the next start)");
    stop->add_option("--timeout", theStopTimeout,
                     "seconds to wait before it is ended by force (default 30)")
        ->check(CLI::Range(0.1, 3600.0));
    stop->callback([] { Run(Stop); });
    auto* status = service->add_subcommand(
        "status", "whether the spooler runs (exit code 0) or not (1), with its monitors and "
                  "printers");
    status->add_flag("--json", theStatusJson, "one JSON object");
    status->callback([] { Run(Status); });
}

} // namespace lumo::cli
