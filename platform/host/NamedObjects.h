// The process's side of the machine-wide named objects: creating and opening them by name
// with their protection, one local object per named object and process, and the holds by
// which the machine's table knows that this process keeps the object alive.
#pragma once

#include "host/KernelObject.h"
#include "host/MachineObjects.h"
#include "winhost/types.h"

#include <functional>
#include <memory>
#include <string>

namespace winhost::host {

class SharedDomain;

// What the caller asks for. init runs (with the table's lock held) on a new entry only and
// gives an error number; make builds the local object over an entry (new or found), with
// the hold that it must keep for as long as it lives.
struct NamedRequest {
    ObjectKind kind = ObjectKind::None;
    LPCSTR name = nullptr;
    LPSECURITY_ATTRIBUTES security = nullptr;
    bool openOnly = false;
    std::function<DWORD(SharedEntry&)> init;
    std::function<std::shared_ptr<KernelObject>(SharedDomain&, SharedEntry&, std::shared_ptr<void>)>
        make;
};

// The local object of the named object; null with the error. existed tells whether the
// object was there before (for ERROR_ALREADY_EXISTS).
std::shared_ptr<KernelObject> CreateOrOpenNamed(const NamedRequest& request, bool* existed,
                                                DWORD* error);

// Whether the caller runs as an administrator of the machine (cached for its identity).
bool CallerIsAdministrator();

} // namespace winhost::host
