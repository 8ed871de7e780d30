// The spooler service's files in the machine's run/ folder: spooler.lock, held (flock) by
// the one spooler of the machine for its whole life, so that a second one refuses to
// start and a killed one leaves nothing that stops the next; spooler.pid, the running
// spooler's process id, for the front end's stop and status; spooler.log, its record.
#pragma once

#include <string>

namespace lumo::spooler {

class ServiceFiles {
public:
    ServiceFiles() = default;
    ~ServiceFiles();
    ServiceFiles(const ServiceFiles&) = delete;
    ServiceFiles& operator=(const ServiceFiles&) = delete;

    // Takes the lock and writes the pid file; false with the reason (another spooler
    // runs: *running is set).
    bool Take(std::string* error, bool* running);
    // Removes the pid file (the lock goes with the process).
    void Release();

    static std::string LockPath();
    static std::string PidPath();
    static std::string LogPath();

private:
    int myLock = -1;
    bool myPidWritten = false;
};

} // namespace lumo::spooler
