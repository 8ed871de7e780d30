// A module loaded by its path, with the exports a subclass binds by name. The proxy loads
// a newer copy of the monitor through it (PMDllApi), the installer the installed proxy
// (PMProxyDllApi). A module is either loaded with every export bound or not loaded at
// all: one that lacks an export is freed again at once.
#pragma once

#include "winhost/types.h"

#include <string>

namespace Zorvik::Util {

class Dll {
public:
    Dll() = default;
    // Binds every export the subclass needs (load true), or forgets them all (false);
    // false at the first export the module lacks.
    virtual bool DllSetFunctionPointers(bool aLoad) = 0;
    // Frees a module still loaded.
    virtual ~Dll();
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;

    // Loads the module and binds its exports. False, with the loader's error as the last
    // error, when it is loaded already, cannot be loaded, or lacks an export (it is freed
    // again then).
    bool DllLoad(const std::string& aPath);
    void DllUnload();
    // Forgets the module without freeing it: it stays loaded for the rest of the process
    // (for code of it that may still run when it cannot be waited for).
    void DllAbandon();
    bool IsLoaded() const { return myModule != nullptr; }
    // The path it was loaded from; empty when none is loaded.
    const std::string& GetPath() const { return myPath; }
    HMODULE GetModule() const { return myModule; }

protected:
    // The export of that name into the pointer; false with the error "Failed to load "
    // and its name (block "Dll::DllSetFunctionPointers") when there is none.
    template <class Function> bool Bind(Function& aPointer, const char* aName) {
        aPointer = reinterpret_cast<Function>(Lookup(aName, true));
        return aPointer != nullptr;
    }
    // The same for an export that older modules may lack: none without an error.
    template <class Function> void BindOptional(Function& aPointer, const char* aName) {
        aPointer = reinterpret_cast<Function>(Lookup(aName, false));
    }

private:
    using Export = void (*)();
    Export Lookup(const char* aName, bool isRequired);

    HMODULE myModule = nullptr;
    std::string myPath;
};

} // namespace Zorvik::Util
