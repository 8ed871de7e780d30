#include "monitor/PMDllApi.h"

namespace PmDll::Proxy {

PMDllApi::~PMDllApi() {
    DllUnload();
}

bool PMDllApi::DllSetFunctionPointers(bool aLoad) {
    if (!aLoad) {
        myInitializePrintMonitor = nullptr;
        myInitializeMonitorEx = nullptr;
        myShutdownPortMonitor = nullptr;
        myClosePortMonitor = nullptr;
        myRestoreState = nullptr;
        myWaitForThreads = nullptr;
        return true;
    }
    if (!Bind(myInitializePrintMonitor, "PSInitializePrintMonitor") ||
        !Bind(myInitializeMonitorEx, "PSInitializeMonitorEx") ||
        !Bind(myShutdownPortMonitor, "PSShutdownPortMonitor") ||
        !Bind(myClosePortMonitor, "PSClosePortMonitor") || !Bind(myRestoreState, "PSRestoreState"))
        return false;
    BindOptional(myWaitForThreads, kWaitForThreads);
    return true;
}

LPMONITOREX PMDllApi::PSInitializePrintMonitor(LPWSTR aRegistryRoot) const {
    return myInitializePrintMonitor ? myInitializePrintMonitor(aRegistryRoot) : nullptr;
}

BOOL PMDllApi::PSInitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X aTable) const {
    return myInitializeMonitorEx ? myInitializeMonitorEx(aRegistryRoot, aTable) : FALSE;
}

BOOL PMDllApi::PSShutdownPortMonitor(DWORD aSaveState) const {
    return myShutdownPortMonitor ? myShutdownPortMonitor(aSaveState) : FALSE;
}

BOOL PMDllApi::PSClosePortMonitor() const {
    return myClosePortMonitor ? myClosePortMonitor() : FALSE;
}

void PMDllApi::PSRestoreState() const {
    if (myRestoreState)
        myRestoreState();
}

bool PMDllApi::PSWaitForThreads(DWORD aMilliSeconds) const {
    return !myWaitForThreads || myWaitForThreads(aMilliSeconds) != FALSE;
}

} // namespace PmDll::Proxy
