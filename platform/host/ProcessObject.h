// A child process as a waitable object: signalled once the process has ended.
#pragma once

#include "host/SyncObject.h"
#include "host/ThreadObject.h"

#include <memory>

namespace winhost::host {

class ProcessObject final : public SyncObject {
public:
    WINHOST_OBJECT_KIND(SyncObject)

    ProcessObject(SyncDomain& domain, int pid);

    int Pid() const { return myPid; }
    // The process's first thread, which ends with it.
    const std::shared_ptr<ThreadObject>& FirstThread() const { return myFirstThread; }

    bool Ready(DWORD thread) const override { return myEnded; }

    // Under the domain's lock.
    DWORD ExitCode() const; // STILL_ACTIVE while it runs
    // Kills the process; ERROR_ACCESS_DENIED when it has ended already.
    DWORD Terminate(DWORD exitCode);

    // Watches the process from a thread of its own until it ends; false when no such
    // thread could be started.
    static bool Watch(std::shared_ptr<ProcessObject> process);

private:
    void WaitForEnd();
    void End(DWORD exitCode);

    const int myPid;
    std::shared_ptr<ThreadObject> myFirstThread;
    bool myEnded = false;
    DWORD myExitCode = 0;
    bool myTerminated = false;
    DWORD myTerminateCode = 0;
};

} // namespace winhost::host
