// Mutexes and events of the process.

#include "winhost/sync.h"

#include "host/CurrentThread.h"
#include "host/EventObject.h"
#include "host/HandleTable.h"
#include "host/MutexObject.h"
#include "host/NamedObjects.h"
#include "host/NoThrow.h"
#include "host/ProcessDomain.h"
#include "host/SharedDomain.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/lasterror.h"

namespace winhost {
namespace {

using host::DomainLock;
using host::EventObject;
using host::MutexObject;

bool Creatable() {
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    if (faults::Hit("sync.create", &error)) {
        SetLastError(error);
        return false;
    }
    return true;
}

bool Named(LPCSTR name) {
    return name && *name;
}

// A handle onto a named object of the machine: ERROR_ALREADY_EXISTS as the last error when
// it was there before, as the platform reports it.
HANDLE NamedHandle(const host::NamedRequest& request, bool* existed) {
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<host::KernelObject> object = host::CreateOrOpenNamed(request, existed, &error);
    if (!object) {
        SetLastError(error);
        return nullptr;
    }
    HANDLE handle = host::NewHandle(std::move(object));
    if (handle)
        SetLastError(*existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

host::NamedRequest MutexRequest(LPCSTR name, LPSECURITY_ATTRIBUTES attributes, bool openOnly) {
    host::NamedRequest request;
    request.kind = host::ObjectKind::Mutex;
    request.name = name;
    request.security = attributes;
    request.openOnly = openOnly;
    request.make = [](host::SharedDomain& domain, host::SharedEntry& entry,
                      std::shared_ptr<void> hold) -> std::shared_ptr<host::KernelObject> {
        return std::make_shared<MutexObject>(
            domain, std::shared_ptr<host::MutexState>(std::move(hold), &entry.mutex));
    };
    return request;
}

host::NamedRequest EventRequest(LPCSTR name, LPSECURITY_ATTRIBUTES attributes, bool openOnly,
                                BOOL manualReset, BOOL initialState) {
    host::NamedRequest request;
    request.kind = host::ObjectKind::Event;
    request.name = name;
    request.security = attributes;
    request.openOnly = openOnly;
    request.init = [=](host::SharedEntry& entry) {
        entry.event.manualReset = manualReset ? 1 : 0;
        entry.event.signaled = initialState ? 1 : 0;
        return ERROR_SUCCESS;
    };
    request.make = [](host::SharedDomain& domain, host::SharedEntry& entry,
                      std::shared_ptr<void> hold) -> std::shared_ptr<host::KernelObject> {
        return std::make_shared<EventObject>(
            domain, std::shared_ptr<host::EventState>(std::move(hold), &entry.event));
    };
    return request;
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
        if (!Creatable())
            return nullptr;
        if (Named(name)) {
            bool existed = false;
            HANDLE handle = NamedHandle(MutexRequest(name, attributes, false), &existed);
            // The creator alone gets the initial ownership; an opener's wish is ignored.
            if (handle && initialOwner && !existed) {
                auto mutex = host::FindObjectOf<MutexObject>(handle);
                DomainLock lock(mutex->Domain());
                mutex->Take(host::CurrentThread::Id());
                SetLastError(ERROR_SUCCESS);
            }
            return handle;
        }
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
        if (!Creatable())
            return nullptr;
        if (Named(name)) {
            bool existed = false;
            return NamedHandle(EventRequest(name, attributes, false, manualReset, initialState),
                               &existed);
        }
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

HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    return host::OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!Named(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        bool existed = false;
        HANDLE handle = NamedHandle(MutexRequest(name, nullptr, true), &existed);
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    return host::OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!Named(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        bool existed = false;
        HANDLE handle = NamedHandle(EventRequest(name, nullptr, true, FALSE, FALSE), &existed);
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
