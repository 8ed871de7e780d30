// The domain of the objects that live in this process alone.
#pragma once

#include "host/SyncDomain.h"
#include "winhost/forksafe.h"

#include <mutex>

namespace winhost::host {

class ProcessDomain final : public SyncDomain {
public:
    // The domain of this process. It lives as long as the process (no exit handler), as
    // threads may still end and release their mutexes while the process exits.
    static ProcessDomain& Instance();

    void Lock() override { myLock.lock(); }
    void Unlock() override { myLock.unlock(); }
    void Sleep(std::span<SyncObject* const> objects, const Deadline& deadline) override;
    void Wake(SyncObject& object) override;

private:
    ForkSafeMutex myLock;
};

} // namespace winhost::host
