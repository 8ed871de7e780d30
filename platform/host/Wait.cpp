// The waits on every waitable object.

#include "host/CurrentThread.h"
#include "host/HandleTable.h"
#include "host/SyncObject.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/sync.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace winhost {
namespace {

using host::SyncObject;

// The objects of one wait, held for its length; room for the most a wait takes, without
// making (and clearing) more than it needs.
class HeldObjects {
public:
    HeldObjects() = default;
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;
    ~HeldObjects() {
        for (size_t i = 0; i < myCount; ++i)
            Slot(i)->~shared_ptr();
    }
    SyncObject* Add(std::shared_ptr<SyncObject> object) {
        SyncObject* raw = object.get();
        if (raw)
            new (Slot(myCount++)) std::shared_ptr<SyncObject>(std::move(object));
        return raw;
    }

private:
    using Held = std::shared_ptr<SyncObject>;
    Held* Slot(size_t i) { return std::launder(reinterpret_cast<Held*>(myStorage) + i); }

    alignas(Held) unsigned char myStorage[sizeof(Held) * MAXIMUM_WAIT_OBJECTS];
    size_t myCount = 0;
};

DWORD Failed(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

// One attempt under the domain's lock: the result when the wait is satisfied now (the
// objects then taken), or WAIT_TIMEOUT when it is not.
DWORD TryTake(std::span<SyncObject* const> objects, bool all, DWORD me) {
    if (!all) {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->Ready(me))
                return (objects[i]->Take(me) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) +
                       static_cast<DWORD>(i);
        return WAIT_TIMEOUT;
    }
    if (!std::all_of(objects.begin(), objects.end(), [&](SyncObject* o) { return o->Ready(me); }))
        return WAIT_TIMEOUT;
    DWORD result = WAIT_OBJECT_0;
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->Take(me) && result == WAIT_OBJECT_0)
            result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    return result;
}

DWORD Wait(std::span<SyncObject* const> objects, bool all, DWORD milliseconds) {
    host::SyncDomain& domain = objects[0]->Domain();
    // A wait across domains would need one lock over both; no caller waits so.
    for (SyncObject* object : objects)
        if (&object->Domain() != &domain)
            return Failed(ERROR_NOT_SUPPORTED);
    DWORD me = host::CurrentThread::Id();
    host::Deadline deadline(milliseconds);
    host::DomainLock lock(domain);
    for (;;) {
        DWORD result = TryTake(objects, all, me);
        if (result != WAIT_TIMEOUT)
            return result;
        if (deadline.Passed())
            return domain.Refresh(objects) ? TryTake(objects, all, me) : result;
        domain.Sleep(objects, deadline);
    }
}

} // namespace

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
        return Failed(ERROR_INVALID_PARAMETER);
    // The wait holds the objects themselves, so that a handle closed meanwhile by another
    // thread does not pull them away.
    HeldObjects held;
    std::array<SyncObject*, MAXIMUM_WAIT_OBJECTS> objects;
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = held.Add(host::FindObjectOf<SyncObject>(handles[i]));
        if (!objects[i])
            return WAIT_FAILED; // ERROR_INVALID_HANDLE
    }
    std::span<SyncObject* const> list(objects.data(), count);
    if (waitAll)
        for (DWORD i = 0; i < count; ++i)
            if (std::find(list.begin() + i + 1, list.end(), list[i]) != list.end())
                return Failed(ERROR_INVALID_PARAMETER);
    return Wait(list, waitAll != FALSE, milliseconds);
}

} // namespace winhost
