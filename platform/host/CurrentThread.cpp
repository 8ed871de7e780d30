#include "host/CurrentThread.h"

#include "host/MutexObject.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace winhost::host::CurrentThread {
namespace {

// The id is cached in plain thread-local storage without a destructor.
thread_local DWORD theId = 0;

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

DWORD Id() {
    if (theId == 0)
        theId = static_cast<DWORD>(syscall(SYS_gettid));
    return theId;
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
