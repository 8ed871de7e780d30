#include "host/ModuleEntries.h"

#include <dlfcn.h>
#include <link.h>

namespace winhost::host {
namespace {

// How deep this thread is in unloading modules itself; plain thread-local storage
// without a destructor.
thread_local int theUnloadingDepth = 0;

// What a module's entry is given as its detach's reserved value at the end of the
// process: any non-null value says so.
char theProcessEnd;

HMODULE ModuleOf(ModuleEntry entry) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(entry), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP))
        return nullptr;
    return reinterpret_cast<HMODULE>(map);
}

BOOL Call(ModuleEntry entry, HMODULE module, DWORD reason, LPVOID reserved) {
    try {
        return entry(module, reason, reserved);
    } catch (...) {
        return FALSE; // a module's failure never reaches the loader's caller
    }
}

} // namespace

ModuleEntries& ModuleEntries::Instance() {
    static ModuleEntries* entries = new ModuleEntries; // lives for the process
    return *entries;
}
[[maybe_unused]] const bool theEntriesMadeAtLoad =
    (ModuleEntries::Instance(), true); // see winhost/forksafe.h

void ModuleEntries::Register(ModuleEntry entry) {
    HMODULE module = ModuleOf(entry);
    std::lock_guard guard(myLock);
    myRecords[entry] = Record{module, false};
}

bool ModuleEntries::Attach(HMODULE module) {
    ModuleEntry entry = nullptr;
    {
        std::lock_guard guard(myLock);
        for (auto& [candidate, record] : myRecords)
            if (record.module == module && !record.attached) {
                record.attached = true;
                entry = candidate;
                break;
            }
    }
    return !entry || Call(entry, module, DLL_PROCESS_ATTACH, nullptr);
}

bool ModuleEntries::Unmapped(ModuleEntry entry) {
    bool freed = Unloading::InProgress();
    Record record;
    {
        std::lock_guard guard(myLock);
        auto found = myRecords.find(entry);
        if (found == myRecords.end())
            return freed;
        record = found->second;
        myRecords.erase(found);
    }
    if (record.attached)
        Call(entry, record.module, DLL_PROCESS_DETACH, freed ? nullptr : &theProcessEnd);
    return freed;
}

ModuleEntries::Unloading::Unloading() {
    ++theUnloadingDepth;
}

ModuleEntries::Unloading::~Unloading() {
    --theUnloadingDepth;
}

bool ModuleEntries::Unloading::InProgress() {
    return theUnloadingDepth > 0;
}

} // namespace winhost::host

namespace winhost {

void RegisterModuleEntry(ModuleEntry entry) noexcept {
    try {
        host::ModuleEntries::Instance().Register(entry);
    } catch (...) {
        // Out of memory while a module is mapped: it is loaded without being told.
    }
}

bool ModuleEntryUnmapped(ModuleEntry entry) noexcept {
    try {
        return host::ModuleEntries::Instance().Unmapped(entry);
    } catch (...) {
        return host::ModuleEntries::Unloading::InProgress();
    }
}

} // namespace winhost
