// A thread as a waitable object: signalled once the thread has ended.
#pragma once

#include "host/SyncObject.h"

namespace winhost::host {

class ThreadObject final : public SyncObject {
public:
    WINHOST_OBJECT_KIND(SyncObject)

    explicit ThreadObject(SyncDomain& domain) : SyncObject(domain) {}

    bool Ready(DWORD thread) const override { return myEnded; }

    // Under the domain's lock.
    void End(DWORD exitCode);
    DWORD ExitCode() const; // STILL_ACTIVE while it runs

private:
    bool myEnded = false;
    DWORD myExitCode = 0;
};

} // namespace winhost::host
