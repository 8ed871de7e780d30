#include "host/SharedDomain.h"

#include "host/CurrentThread.h"
#include "host/MachineObjects.h"
#include "host/MutexObject.h"
#include "host/SyncObject.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace winhost::host {
namespace {

// A mutex whose owner is a thread of another process is looked after at this interval
// while a thread waits for it: the kernel wakes nobody when a whole process dies, so its
// death is found by asking whether it still runs. Signals still wake waiters at once.
constexpr std::chrono::milliseconds kOwnerCheck(50);

timespec AsTimespec(std::chrono::steady_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

SharedDomain* SharedDomain::Instance() {
    static std::mutex lock;
    static SharedDomain* domain = nullptr; // lives for the process, as its table does
    std::lock_guard guard(lock);
    if (!domain) {
        DWORD error = 0;
        if (MachineObjects* table = MachineObjects::Instance(&error))
            domain = new SharedDomain(*table);
    }
    return domain;
}

void SharedDomain::Lock() { myTable.Lock(); }
void SharedDomain::Unlock() { myTable.Unlock(); }

bool SharedDomain::OwnedElsewhere(std::span<SyncObject* const> objects, bool* ownerDied) {
    bool elsewhere = false;
    DWORD me = CurrentThread::ProcessId();
    for (SyncObject* object : objects) {
        if (!object->IsKind(&MutexObject::kKind))
            continue;
        const auto* state = static_cast<const MutexState*>(object->SharedState());
        if (!state || state->owner == 0 || state->process == me)
            continue;
        if (!myTable.ProcessAlive(state->process)) {
            myTable.Reap();
            *ownerDied = true;
            return false;
        }
        elsewhere = true;
    }
    return elsewhere;
}

void SharedDomain::Sleep(std::span<SyncObject* const> objects, const Deadline& deadline) {
    bool ownerDied = false;
    bool watchOwner = OwnedElsewhere(objects, &ownerDied);
    if (ownerDied)
        return; // the caller tests its objects again: the mutex is abandoned now
    TableHeader& header = myTable.Header();
    uint32_t* word = &header.multiWake;
    if (objects.size() == 1) {
        SharedEntry* entry = myTable.EntryOfState(objects[0]->SharedState());
        if (entry)
            word = &entry->wake;
    }
    bool multi = word == &header.multiWake;
    if (multi)
        ++header.multiWaiters;
    // Read under the lock: a change after this bumps the word, and the futex then does
    // not sleep at all.
    uint32_t value = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    bool limited = !deadline.Infinite() || watchOwner;
    auto end = std::chrono::steady_clock::now() + kOwnerCheck;
    if (!deadline.Infinite() && (!watchOwner || deadline.End() < end))
        end = deadline.End();
    timespec until = AsTimespec(end);
    myTable.Unlock();
    FutexWait(word, value, limited ? &until : nullptr);
    myTable.Lock();
    if (multi)
        --header.multiWaiters;
}

bool SharedDomain::Refresh(std::span<SyncObject* const> objects) {
    bool ownerDied = false;
    OwnedElsewhere(objects, &ownerDied);
    return ownerDied;
}

void SharedDomain::Wake(SyncObject& object) {
    if (SharedEntry* entry = myTable.EntryOfState(object.SharedState()))
        myTable.WakeEntry(*entry);
}

} // namespace winhost::host
