// The module's exported entry points, with C linkage, and its entry point, which the loader
// calls at its load and unload. Each catches every failure: no exception ever crosses the
// module boundary.
#include "foundation/LogBlock.h"
#include "foundation/ModuleThreads.h"
#include "monitor/PMProxy.h"
#include "monitor/PMProxyInstanceApi.h"
#include "monitor/PMWin32API.h"
#include "ports/PortMonitorApp.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/monitor.h"

using PmDll::Api::PMWin32API;
using PmDll::Pm::PortMonitorApp;
using PmDll::Proxy::PMProxy;
using PmDll::Proxy::PMProxyInstanceApi;
using Zorvik::Util::GlobalLogBlock;

namespace {

BOOL Unhandled(const char* anExport, DWORD anError) {
    try {
        GlobalLogBlock().Write_E("%s - Unhandled error", anExport);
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

// --- the proxy: what the spooler calls ---

LUMO_EXPORT LPMONITOREX InitializePrintMonitor(LPWSTR pRegistryRoot) {
    try {
        PortMonitorApp::Started();
        return PMProxy::InitializePrintMonitor(pRegistryRoot);
    } catch (...) {
        Unhandled("InitializePrintMonitor", ERROR_INVALID_FUNCTION);
        return nullptr;
    }
}

LUMO_EXPORT BOOL InitializeMonitorEx(LPSTR pRegistryRoot, LPMONITOR9X pMonitor) {
    try {
        PortMonitorApp::Started();
        return PMProxy::InitializeMonitorEx(pRegistryRoot, pMonitor);
    } catch (...) {
        return Unhandled("InitializeMonitorEx", ERROR_INVALID_FUNCTION);
    }
}

// --- the proxy: what an installer calls, in its own process ---

LUMO_EXPORT BOOL ShutdownPortMonitor() {
    try {
        PortMonitorApp::Started();
        if (PMProxyInstanceApi::Shutdown())
            return TRUE;
        GlobalLogBlock().Write_E("Failed to shutdown port monitor");
        return FALSE;
    } catch (...) {
        return Unhandled("ShutdownPortMonitor", ERROR_INVALID_FUNCTION);
    }
}

LUMO_EXPORT BOOL ClosePortMonitor() {
    try {
        PortMonitorApp::Started();
        if (PMProxyInstanceApi::ClosePM())
            return TRUE;
        GlobalLogBlock().Write_E("Failed to close port monitor");
        return FALSE;
    } catch (...) {
        return Unhandled("ClosePortMonitor", ERROR_INVALID_FUNCTION);
    }
}

LUMO_EXPORT BOOL InstallPortMonitor(LPSTR pModule, LPSTR pLanguageModule) {
    try {
        PortMonitorApp::Started();
        std::string module = pModule ? pModule : "";
        if (PMProxyInstanceApi::Install(module, pLanguageModule ? pLanguageModule : ""))
            return TRUE;
        GlobalLogBlock().Write_E("Failed to load port monitor %s", module.c_str());
        return FALSE;
    } catch (...) {
        return Unhandled("InstallPortMonitor", ERROR_INVALID_FUNCTION);
    }
}

// --- the working monitor: what the proxy calls ---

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

// Whether every thread this copy of the module started has ended within the time-out: the
// proxy frees a copy only then, since a thread that returns into a freed module's code
// crashes the spooler.
LUMO_EXPORT BOOL PSWaitForThreads(DWORD dwMilliseconds) {
    try {
        unsigned running = Zorvik::Threads::ModuleThreads::Running();
        if (Zorvik::Threads::ModuleThreads::WaitForAll(dwMilliseconds))
            return TRUE;
        GlobalLogBlock().Write_E("PSWaitForThreads - %u of %u threads still run after %u ms",
                                 Zorvik::Threads::ModuleThreads::Running(), running,
                                 static_cast<unsigned>(dwMilliseconds));
        return FALSE;
    } catch (...) {
        return Unhandled("PSWaitForThreads", ERROR_INVALID_FUNCTION);
    }
}
