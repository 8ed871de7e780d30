#include "host/ProcessDomain.h"

#include "host/SyncObject.h"

#include <algorithm>
#include <condition_variable>

namespace winhost::host {

// A sleeping thread, entered in the sleeper list of every object it waits for, so that a
// change of one of them wakes exactly the threads that wait for it.
struct ProcessSleeper {
    std::condition_variable wakeUp;
};

ProcessDomain& ProcessDomain::Instance() {
    static ProcessDomain* domain = new ProcessDomain; // lives for the process
    return *domain;
}
[[maybe_unused]] const bool theMadeAtLoad =
    (ProcessDomain::Instance(), true); // see winhost/forksafe.h

void ProcessDomain::Sleep(std::span<SyncObject* const> objects, const Deadline& deadline) {
    ProcessSleeper sleeper;
    for (SyncObject* object : objects)
        object->Sleepers().push_back(&sleeper);
    std::unique_lock<std::mutex> held(myLock.native(), std::adopt_lock);
    if (deadline.Infinite())
        sleeper.wakeUp.wait(held);
    else
        sleeper.wakeUp.wait_until(held, deadline.End());
    held.release(); // the caller keeps holding the lock
    for (SyncObject* object : objects) {
        auto& list = object->Sleepers();
        list.erase(std::find(list.begin(), list.end(), &sleeper));
    }
}

void ProcessDomain::Wake(SyncObject& object) {
    for (ProcessSleeper* sleeper : object.Sleepers())
        sleeper->wakeUp.notify_one();
}

} // namespace winhost::host
