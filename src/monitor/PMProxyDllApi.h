// An installed proxy module, as the installer loads it: the exports through which it
// reaches the proxy running in the spooler and asks the installed module's version, all
// required.
#pragma once

#include "foundation/Dll.h"
#include "winhost/monitor.h"

namespace PmDll::Proxy {

class PMProxyDllApi : public Zorvik::Util::Dll {
public:
    PMProxyDllApi() = default;
    ~PMProxyDllApi() override;

    bool DllSetFunctionPointers(bool aLoad) override;

    LPMONITOREX InitializePrintMonitor(LPWSTR aRegistryRoot) const;
    BOOL InitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X aTable) const;
    BOOL ShutdownPortMonitor() const;
    BOOL ClosePortMonitor() const;
    BOOL InstallPortMonitor(LPSTR aModule, LPSTR aLanguageModule) const;
    PMONITORUI InitializePrintMonitorUI() const;
    // The four parts of the installed module's file version.
    void PMModuleVersion(DWORD* aMajor, DWORD* aMinor, DWORD* aBuild, DWORD* aRevision) const;

private:
    LPMONITOREX (*myInitializePrintMonitor)(LPWSTR) = nullptr;
    BOOL (*myInitializeMonitorEx)(LPSTR, LPMONITOR9X) = nullptr;
    BOOL (*myShutdownPortMonitor)() = nullptr;
    BOOL (*myClosePortMonitor)() = nullptr;
    BOOL (*myInstallPortMonitor)(LPSTR, LPSTR) = nullptr;
    PMONITORUI (*myInitializePrintMonitorUI)() = nullptr;
    void (*myModuleVersion)(DWORD*, DWORD*, DWORD*, DWORD*) = nullptr;
};

} // namespace PmDll::Proxy
