// The domain of the machine-wide named objects: their states live in the machine's object
// table, its robust lock is the domain's lock, and threads sleep on futex words there, so
// that a change in one process wakes the waiters in every other.
#pragma once

#include "host/SyncDomain.h"

#include <ctime>

namespace winhost::host {

class MachineObjects;

class SharedDomain final : public SyncDomain {
public:
    // The domain of this process's machine; null (with the last error) when the machine's
    // object table cannot be had.
    static SharedDomain* Instance();

    void Lock() override;
    void Unlock() override;
    void Sleep(std::span<SyncObject* const> objects, const Deadline& deadline) override;
    void Wake(SyncObject& object) override;
    bool Refresh(std::span<SyncObject* const> objects) override;

    MachineObjects& Table() { return myTable; }

private:
    explicit SharedDomain(MachineObjects& table) : myTable(table) {}
    // Whether a mutex of the wait belongs to a thread of another process.
    bool OwnedElsewhere(std::span<SyncObject* const> objects);
    // True (and the dead cleared up) when such an owner's process has died.
    bool OwnerDied(std::span<SyncObject* const> objects);
    // Sleeps on every object's own word at once, or on the word of all such waits where
    // the kernel cannot; false when the end passed.
    bool SleepOnMany(std::span<SyncObject* const> objects, const timespec* end);

    MachineObjects& myTable;
};

} // namespace winhost::host
