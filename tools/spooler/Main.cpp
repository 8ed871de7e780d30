// lumo-spooler: the machine's print spooler service, in the foreground until it is told to
// stop (SIGTERM, SIGINT, SIGHUP). ./lumo spooler start runs it in the background.
//
// Exit codes: 0 after a stop; 1 when it cannot start (another spooler runs, the spool
// folder or the socket cannot be had); 2 on bad arguments.
#include "PrintSpooler.h"
#include "ServiceFiles.h"
#include "ServiceLog.h"
#include "SpoolerServer.h"
#include "winhost/hosted.h"
#include "winhost/spoolerservice.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int Usage(int code) {
    std::fprintf(code ? stderr : stdout,
                 "usage: lumo-spooler\n"
                 "  runs the print spooler of the machine ($LUMO_MACHINE) in the foreground:\n"
                 "  its monitors, printers and jobs, served on run/spooler.sock, until SIGTERM,\n"
                 "  SIGINT or SIGHUP. Prints \"ready\" once it serves. ./lumo spooler start runs\n"
                 "  it in the background.\n");
    return code;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help")
            return Usage(0);
        std::fprintf(stderr, "lumo-spooler: unknown argument %s (see --help)\n", a.c_str());
        return 2;
    }
    // The stop signals reach the one thread that waits for them, never a thread inside a
    // monitor; a client gone mid-write is a failed write, not the end of the service.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    if (!winhost::hosted::EnsureMachine(&error)) {
        std::fprintf(stderr, "lumo-spooler: %s\n", error.c_str());
        return 1;
    }
    lumo::spooler::ServiceFiles files;
    bool running = false;
    if (!files.Take(&error, &running)) {
        std::fprintf(stderr, "lumo-spooler: %s\n", error.c_str());
        return 1;
    }
    lumo::spooler::PrintSpooler spooler;
    // The monitors reach this process's service directly, from their start on.
    winhost::hosted::SetSpoolerService(&spooler);
    if (!spooler.Start(&error)) {
        std::fprintf(stderr, "lumo-spooler: %s\n", error.c_str());
        return 1;
    }
    lumo::spooler::SpoolerServer server(spooler, {});
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "lumo-spooler: %s\n", error.c_str());
        return 1;
    }
    std::thread([&server, stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        lumo::spooler::ServiceLog("stopping (signal %d)", signal);
        server.Shutdown();
    }).detach();
    lumo::spooler::ServiceLog("serving on %s, spool folder %s",
                              winhost::hosted::SpoolerSocketPath().c_str(),
                              spooler.SpoolPath().c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    server.Serve();
    spooler.Stop();
    unlink(winhost::hosted::SpoolerSocketPath().c_str());
    files.Release();
    lumo::spooler::ServiceLog("stopped");
    // Monitors may still have threads of their own in their modules: the process ends
    // without unloading anything under them.
    std::fflush(nullptr);
    _exit(0);
}
