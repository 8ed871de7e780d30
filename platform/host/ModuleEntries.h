// The entry points of the loaded modules and what the loader has told each of them: the
// loader's side of WINHOST_MODULE_ENTRY (winhost/module.h).
#pragma once

#include "winhost/forksafe.h"
#include "winhost/module.h"

#include <map>

namespace winhost::host {

class ModuleEntries {
public:
    // The modules' entries of this process; never destroyed, so that modules still loaded
    // at the end of the process are told of it.
    static ModuleEntries& Instance();

    // The loader's lock: LoadLibraryA and FreeLibrary hold it from before they map or
    // unmap a module until its entry has returned, so a second load of a module returns
    // only once the first has attached it. Recursive: an entry may load a module.
    ForkSafeRecursiveMutex& LoaderLock() { return myLoaderLock; }

    // While a module is mapped (from its constructor).
    void Register(ModuleEntry entry);
    // After LoadLibraryA mapped a module: DLL_PROCESS_ATTACH, the first time only. False
    // when the entry refused; the module counts as attached all the same, so that it is
    // told of the unload that follows.
    bool Attach(HMODULE module);
    // While a module is unmapped (from its destructor): DLL_PROCESS_DETACH to one that was
    // attached, freed if an Unloading of this thread is in progress, else at the end of
    // the process. Answers whether it was freed.
    bool Unmapped(ModuleEntry entry);

    // Marks this thread while FreeLibrary (or a failed load) unmaps a module: whatever
    // module is unmapped meanwhile on this thread is freed; any other unmapping is the
    // end of the process.
    class Unloading {
    public:
        Unloading();
        ~Unloading();
        static bool InProgress(); // on this thread
        Unloading(const Unloading&) = delete;
        Unloading& operator=(const Unloading&) = delete;
    };

private:
    ModuleEntries() = default;

    struct Record {
        HMODULE module = nullptr;
        bool attached = false;
    };

    ForkSafeRecursiveMutex myLoaderLock;
    ForkSafeMutex myLock; // guards the records only; never held while an entry runs
    std::map<ModuleEntry, Record> myRecords;
};

} // namespace winhost::host
