// The module's exported entry points, with C linkage, and its entry point, which the loader
// calls at its load and unload. Each catches every failure: no exception ever crosses the
// module boundary.
#include "foundation/LogBlock.h"
#include "monitor/PMWin32API.h"
#include "ports/PortMonitorApp.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/monitor.h"

using PmDll::Api::PMWin32API;
using PmDll::Pm::PortMonitorApp;

namespace {

BOOL Unhandled(const char* anExport, DWORD anError) {
    try {
        Zorvik::Util::GlobalLogBlock().Write_E("%s - Unhandled error", anExport);
    } catch (...) {
    }
    SetLastError(anError);
    return FALSE;
}

} // namespace

// The module's entry point. Its load does nothing: the application starts at the first
// call that needs it. Its unload by FreeLibrary undoes what was started; at the end of
// the process nothing is undone, as the rest of the process may be gone already (the
// system takes back the log file and the sockets).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD aReason, LPVOID aReserved) {
    try {
        if (aReason == winhost::DLL_PROCESS_DETACH && !aReserved)
            PortMonitorApp::Unload();
    } catch (...) {
    }
    return TRUE;
}
WINHOST_MODULE_ENTRY(DllMain);

#define LUMO_EXPORT extern "C" __attribute__((visibility("default")))

LUMO_EXPORT LPMONITOREX PSInitializePrintMonitor(LPWSTR pRegistryRoot) {
    try {
        PortMonitorApp::Started();
        return PMWin32API::PSInitializePrintMonitor(pRegistryRoot);
    } catch (...) {
        Unhandled("PSInitializePrintMonitor", ERROR_INVALID_FUNCTION);
        return nullptr;
    }
}

LUMO_EXPORT BOOL PSInitializeMonitorEx(LPSTR pRegistryRoot, LPMONITOR9X pMonitor) {
    try {
        PortMonitorApp::Started();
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
