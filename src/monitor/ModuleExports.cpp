// The module's exported entry points, with C linkage, and its load and unload hooks. Each
// export catches every failure: no exception ever crosses the module boundary.
#include "foundation/LogBlock.h"
#include "monitor/PMWin32API.h"
#include "ports/PortMonitorApp.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/monitor.h"

using PmDll::Api::PMWin32API;
using PmDll::Pm::PortMonitorApp;

namespace {

// The application object. It holds nothing that needs destroying, so that no exit handler
// of it is left behind once the module is gone.
PortMonitorApp& TheApp() {
    static PortMonitorApp theApp;
    return theApp;
}

// Load: before any export is called. The application only reaches objects made on first
// use and the platform's library, so it does not depend on the order in which the
// module's other statics are set up.
__attribute__((constructor)) void ModuleLoaded() {
    try {
        TheApp().InitInstance();
    } catch (...) {
    }
}

// Unload: runs before the module's statics are destroyed, so the log and the monitor are
// still there when the application says goodbye.
__attribute__((destructor)) void ModuleUnloading() {
    try {
        TheApp().ExitInstance();
    } catch (...) {
    }
}

BOOL Unhandled(const char* anExport, DWORD anError) {
    try {
        Zorvik::Util::GlobalLogBlock().Write_E("%s - Unhandled error", anExport);
    } catch (...) {
    }
    SetLastError(anError);
    return FALSE;
}

} // namespace

#define LUMO_EXPORT extern "C" __attribute__((visibility("default")))

LUMO_EXPORT LPMONITOREX PSInitializePrintMonitor(LPWSTR pRegistryRoot) {
    try {
        return PMWin32API::PSInitializePrintMonitor(pRegistryRoot);
    } catch (...) {
        Unhandled("PSInitializePrintMonitor", ERROR_INVALID_FUNCTION);
        return nullptr;
    }
}

LUMO_EXPORT BOOL PSInitializeMonitorEx(LPSTR pRegistryRoot, LPMONITOR9X pMonitor) {
    try {
        return PMWin32API::PSInitializeMonitorEx(pRegistryRoot, pMonitor);
    } catch (...) {
        return Unhandled("PSInitializeMonitorEx", ERROR_INVALID_FUNCTION);
    }
}

LUMO_EXPORT BOOL PSShutdownPortMonitor(DWORD bSaveState) {
    try {
        return PMWin32API::PSShutdownPortMonitor(bSaveState);
    } catch (...) {
        return Unhandled("PSShutdownPortMonitor", ERROR_INVALID_FUNCTION);
    }
}

LUMO_EXPORT BOOL PSClosePortMonitor() {
    try {
        return PMWin32API::PSClosePortMonitor();
    } catch (...) {
        return Unhandled("PSClosePortMonitor", ERROR_INVALID_FUNCTION);
    }
}

LUMO_EXPORT void PSRestoreState() {
    try {
        PMWin32API::PSRestoreState();
    } catch (...) {
        Unhandled("PSRestoreState", GetLastError());
    }
}
