// Mutexes and events of the process.

#include "winhost/sync.h"

#include "host/CurrentThread.h"
#include "host/EventObject.h"
#include "host/HandleTable.h"
#include "host/MutexObject.h"
#include "host/NoThrow.h"
#include "host/ProcessDomain.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/lasterror.h"

namespace winhost {
namespace {

using host::DomainLock;
using host::EventObject;
using host::MutexObject;

// Named objects are machine-wide; until the machine's namespace serves them, a name is
// refused rather than quietly giving a process-local object.
bool Creatable(LPCSTR name) {
    if (name && *name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    if (faults::Hit("sync.create", &error)) {
        SetLastError(error);
        return false;
    }
    return true;
}

// Applies a change to the object of a handle under its domain's lock; the change gives an
// error number.
template <class T, class F> BOOL Change(HANDLE handle, F change) {
    auto object = host::FindObjectOf<T>(handle);
    if (!object)
        return FALSE;
    DWORD error;
    {
        DomainLock lock(object->Domain());
        error = change(*object);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

} // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
    return host::OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!Creatable(name))
            return nullptr;
        auto mutex = std::make_shared<MutexObject>(host::ProcessDomain::Instance(),
                                                   std::make_shared<host::MutexState>());
        if (initialOwner) {
            DomainLock lock(mutex->Domain());
            mutex->Take(host::CurrentThread::Id());
        }
        HANDLE handle = host::NewHandle(mutex);
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

BOOL ReleaseMutex(HANDLE mutex) {
    DWORD me = host::CurrentThread::Id();
    return Change<MutexObject>(mutex, [&](MutexObject& m) { return m.Release(me); });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name) {
    return host::OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!Creatable(name))
            return nullptr;
        auto state = std::make_shared<host::EventState>();
        state->manualReset = manualReset ? 1 : 0;
        state->signaled = initialState ? 1 : 0;
        HANDLE handle =
            host::NewHandle(std::make_shared<EventObject>(host::ProcessDomain::Instance(), state));
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

BOOL SetEvent(HANDLE event) {
    return Change<EventObject>(event, [](EventObject& e) {
        e.Set();
        return ERROR_SUCCESS;
    });
}

BOOL ResetEvent(HANDLE event) {
    return Change<EventObject>(event, [](EventObject& e) {
        e.Reset();
        return ERROR_SUCCESS;
    });
}

} // namespace winhost
