#include "host/SharedDomain.h"

#include "host/CurrentThread.h"
#include "host/MachineObjects.h"
#include "host/MutexObject.h"
#include "host/SyncObject.h"
#include "winhost/forksafe.h"

#include <atomic>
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

ForkSafeMutex& InstanceLock() {
    static auto* lock = new ForkSafeMutex; // lives for the process
    return *lock;
}
[[maybe_unused]] const bool theMadeAtLoad = (InstanceLock(), true); // see winhost/forksafe.h

std::atomic<SharedDomain*> theDomain{nullptr}; // lives for the process, as its table does

} // namespace

SharedDomain* SharedDomain::Instance() {
    if (SharedDomain* domain = theDomain.load(std::memory_order_acquire))
        return domain;
    std::lock_guard guard(InstanceLock());
    if (!theDomain.load()) {
        DWORD error = 0;
        if (MachineObjects* table = MachineObjects::Instance(&error))
            theDomain.store(new SharedDomain(*table), std::memory_order_release);
    }
    return theDomain.load();
}

void SharedDomain::Lock() {
    myTable.Lock();
}
void SharedDomain::Unlock() {
    myTable.Unlock();
}

bool SharedDomain::OwnedElsewhere(std::span<SyncObject* const> objects) {
    DWORD me = CurrentThread::ProcessId();
    for (SyncObject* object : objects) {
        if (!object->IsKind(&MutexObject::kKind))
            continue;
        const auto* state = static_cast<const MutexState*>(object->SharedState());
        if (state && state->owner != 0 && state->process != me)
            return true;
    }
    return false;
}

bool SharedDomain::OwnerDied(std::span<SyncObject* const> objects) {
    DWORD me = CurrentThread::ProcessId();
    for (SyncObject* object : objects) {
        if (!object->IsKind(&MutexObject::kKind))
            continue;
        const auto* state = static_cast<const MutexState*>(object->SharedState());
        if (state && state->owner != 0 && state->process != me &&
            !myTable.ProcessAlive(state->process)) {
            myTable.Reap();
            return true;
        }
    }
    return false;
}

bool SharedDomain::SleepOnMany(std::span<SyncObject* const> objects, const timespec* end) {
    uint32_t* words[64];
    uint32_t values[64];
    unsigned count = 0;
    for (SyncObject* object : objects)
        if (SharedEntry* entry = myTable.EntryOfState(object->SharedState())) {
            words[count] = &entry->wake;
            values[count++] = __atomic_load_n(&entry->wake, __ATOMIC_SEQ_CST);
        }
    TableHeader& header = myTable.Header();
    static std::atomic<bool> noWaitv{false};
    if (!noWaitv) {
        myTable.Unlock();
        int rc = FutexWaitAny(words, values, count, end);
        myTable.Lock();
        if (rc >= 0)
            return rc > 0;
        noWaitv = true;
    }
    ++header.multiWaiters;
    uint32_t value = __atomic_load_n(&header.multiWake, __ATOMIC_SEQ_CST);
    myTable.Unlock();
    bool woken = FutexWait(&header.multiWake, value, end);
    myTable.Lock();
    --header.multiWaiters;
    return woken;
}

void SharedDomain::Sleep(std::span<SyncObject* const> objects, const Deadline& deadline) {
    // The words are read under the lock: a change after this bumps them, and the futex
    // then does not sleep at all. A mutex held in another process is looked after once
    // a slice passes without a wake.
    bool watchOwner = OwnedElsewhere(objects);
    bool limited = !deadline.Infinite() || watchOwner;
    auto end = std::chrono::steady_clock::now() + kOwnerCheck;
    if (!deadline.Infinite() && (!watchOwner || deadline.End() < end))
        end = deadline.End();
    timespec until = AsTimespec(end);
    bool woken;
    if (objects.size() == 1) {
        SharedEntry* entry = myTable.EntryOfState(objects[0]->SharedState());
        if (!entry)
            return;
        uint32_t value = __atomic_load_n(&entry->wake, __ATOMIC_SEQ_CST);
        myTable.Unlock();
        woken = FutexWait(&entry->wake, value, limited ? &until : nullptr);
        myTable.Lock();
    } else {
        woken = SleepOnMany(objects, limited ? &until : nullptr);
    }
    if (!woken && watchOwner)
        OwnerDied(objects);
}

bool SharedDomain::Refresh(std::span<SyncObject* const> objects) {
    return OwnerDied(objects);
}

void SharedDomain::Wake(SyncObject& object) {
    if (SharedEntry* entry = myTable.EntryOfState(object.SharedState()))
        myTable.WakeEntry(*entry);
}

} // namespace winhost::host
