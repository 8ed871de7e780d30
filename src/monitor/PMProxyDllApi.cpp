#include "monitor/PMProxyDllApi.h"

namespace PmDll::Proxy {

PMProxyDllApi::~PMProxyDllApi() {
    DllUnload();
}

bool PMProxyDllApi::DllSetFunctionPointers(bool aLoad) {
    if (!aLoad) {
        myInitializePrintMonitor = nullptr;
        myInitializeMonitorEx = nullptr;
        myShutdownPortMonitor = nullptr;
        myClosePortMonitor = nullptr;
        myInstallPortMonitor = nullptr;
        myInitializePrintMonitorUI = nullptr;
        myModuleVersion = nullptr;
        return true;
    }
    return Bind(myInitializePrintMonitor, "InitializePrintMonitor") &&
           Bind(myInitializeMonitorEx, "InitializeMonitorEx") &&
           Bind(myShutdownPortMonitor, "ShutdownPortMonitor") &&
           Bind(myClosePortMonitor, "ClosePortMonitor") &&
           Bind(myInstallPortMonitor, "InstallPortMonitor") &&
           Bind(myInitializePrintMonitorUI, "InitializePrintMonitorUI") &&
           Bind(myModuleVersion, "PMModuleVersion");
}

LPMONITOREX PMProxyDllApi::InitializePrintMonitor(LPWSTR aRegistryRoot) const {
    return myInitializePrintMonitor ? myInitializePrintMonitor(aRegistryRoot) : nullptr;
}

BOOL PMProxyDllApi::InitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X aTable) const {
    return myInitializeMonitorEx ? myInitializeMonitorEx(aRegistryRoot, aTable) : FALSE;
}

BOOL PMProxyDllApi::ShutdownPortMonitor() const {
    return myShutdownPortMonitor ? myShutdownPortMonitor() : FALSE;
}

BOOL PMProxyDllApi::ClosePortMonitor() const {
    return myClosePortMonitor ? myClosePortMonitor() : FALSE;
}

BOOL PMProxyDllApi::InstallPortMonitor(LPSTR aModule, LPSTR aLanguageModule) const {
    return myInstallPortMonitor ? myInstallPortMonitor(aModule, aLanguageModule) : FALSE;
}

PMONITORUI PMProxyDllApi::InitializePrintMonitorUI() const {
    return myInitializePrintMonitorUI ? myInitializePrintMonitorUI() : nullptr;
}

void PMProxyDllApi::PMModuleVersion(DWORD* aMajor, DWORD* aMinor, DWORD* aBuild,
                                    DWORD* aRevision) const {
    if (myModuleVersion)
        myModuleVersion(aMajor, aMinor, aBuild, aRevision);
}

} // namespace PmDll::Proxy
