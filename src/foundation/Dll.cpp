#include "foundation/Dll.h"

#include "foundation/LogBlock.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"

namespace Zorvik::Util {

Dll::~Dll() {
    // The subclass has forgotten its pointers already; only the module is left.
    if (myModule)
        winhost::FreeLibrary(myModule);
}

bool Dll::DllLoad(const std::string& aPath) {
    LogBlock log("Dll::DllLoad");
    if (myModule) {
        log.Write_E("Dll for this class object alredy loaded");
        return false;
    }
    myModule = winhost::LoadLibraryA(aPath.c_str());
    if (!myModule) {
        DWORD error = GetLastError();
        log.Write_E("Failed to load Dll %s", aPath.c_str());
        DllUnload();
        SetLastError(error);
        return false;
    }
    myPath = aPath;
    if (!DllSetFunctionPointers(true)) {
        // A module with half its exports bound is of no use to anyone: it goes again, so
        // that nothing calls into it and nobody takes it for loaded.
        log.Write_E("Failed to load function pointers");
        DllUnload();
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return true;
}

void Dll::DllUnload() {
    DllSetFunctionPointers(false);
    if (myModule)
        winhost::FreeLibrary(myModule);
    myModule = nullptr;
    myPath.clear();
}

void Dll::DllAbandon() {
    DllSetFunctionPointers(false);
    myModule = nullptr;
    myPath.clear();
}

Dll::Export Dll::Lookup(const char* aName, bool isRequired) {
    Export function =
        myModule ? reinterpret_cast<Export>(winhost::GetProcAddress(myModule, aName)) : nullptr;
    if (!function && isRequired) {
        LogBlock log("Dll::DllSetFunctionPointers");
        log.Write_E("Failed to load %s", aName);
    }
    return function;
}

} // namespace Zorvik::Util
