// Starting, stopping and asking after the machine's spooler service from another process,
// as ./lumo spooler start|stop|status, the demo and the tests do. A spooler runs while it
// holds run/spooler.lock; its pid is in run/spooler.pid; its own record goes to
// run/spooler.log.
#pragma once

#include <string>

namespace lumo::spooler {

class ServiceControl {
public:
    // lumo-spooler beside the running program, or the program LUMO_SPOOLER names.
    static std::string ProgramPath();

    // Whether a spooler runs on this process's machine, and its pid (0 when unknown).
    static bool Running(int* pid = nullptr);
    // Starts the spooler detached from this process (a process of its own session, its
    // output to run/spooler.log) and waits at most so many seconds for it to serve.
    // False with the reason (and the end of its log) otherwise.
    static bool Start(double timeoutSeconds, int* pid, std::string* error);
    // Asks the spooler to stop (SIGTERM) and waits at most so many seconds, then ends it
    // (SIGKILL). True when none runs any more.
    static bool Stop(double timeoutSeconds, std::string* error);
};

} // namespace lumo::spooler
