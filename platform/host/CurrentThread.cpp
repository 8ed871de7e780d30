#include "host/CurrentThread.h"

#include "host/MutexObject.h"

#include <algorithm>
#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace winhost::host::CurrentThread {
namespace {

// The ids are cached: the thread's in plain thread-local storage without a destructor.
// A forked child is another process whose thread has another id: ForgetIds starts the
// caches anew.
thread_local DWORD theId = 0;
std::atomic<DWORD> theProcessId{0};

void Abandon(std::vector<std::shared_ptr<MutexObject>> owned) {
    DWORD me = Id();
    for (auto& mutex : owned) {
        DomainLock lock(mutex->Domain());
        mutex->Abandon(me);
    }
}

struct OwnedMutexes {
    std::vector<std::shared_ptr<MutexObject>> list;
    ~OwnedMutexes() { Abandon(std::move(list)); }
};

OwnedMutexes& Owned() {
    thread_local OwnedMutexes owned;
    return owned;
}

} // namespace

void ForgetIds() {
    theId = 0;
    theProcessId = 0;
}

DWORD Id() {
    if (theId == 0)
        theId = static_cast<DWORD>(syscall(SYS_gettid));
    return theId;
}

DWORD ProcessId() {
    DWORD id = theProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<DWORD>(getpid());
        theProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

void Begin() {
    Id();
    Owned();
}

void Owns(std::shared_ptr<MutexObject> mutex) {
    Owned().list.push_back(std::move(mutex));
}

void Disowns(const MutexObject* mutex) {
    auto& list = Owned().list;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& m) { return m.get() == mutex; });
    if (it != list.end())
        list.erase(it);
}

void End() {
    Abandon(std::exchange(Owned().list, {}));
}

} // namespace winhost::host::CurrentThread
