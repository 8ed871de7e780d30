// A monitor module the proxy has loaded (a newer copy of this module): its five PS
// exports, all required, and the wait for its threads, which older copies may lack.
#pragma once

#include "foundation/Dll.h"
#include "winhost/monitor.h"

namespace PmDll::Proxy {

class PMDllApi : public Zorvik::Util::Dll {
public:
    PMDllApi() = default;
    ~PMDllApi() override;

    bool DllSetFunctionPointers(bool aLoad) override;

    LPMONITOREX PSInitializePrintMonitor(LPWSTR aRegistryRoot) const;
    BOOL PSInitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X aTable) const;
    BOOL PSShutdownPortMonitor(DWORD aSaveState) const;
    BOOL PSClosePortMonitor() const;
    void PSRestoreState() const;
    // Whether every thread the module started has ended within the time-out. A module
    // without the export cannot tell: it is taken at its word that none is left.
    bool PSWaitForThreads(DWORD aMilliSeconds) const;

    static constexpr const char* kWaitForThreads = "PSWaitForThreads";

private:
    LPMONITOREX (*myInitializePrintMonitor)(LPWSTR) = nullptr;
    BOOL (*myInitializeMonitorEx)(LPSTR, LPMONITOR9X) = nullptr;
    BOOL (*myShutdownPortMonitor)(DWORD) = nullptr;
    BOOL (*myClosePortMonitor)() = nullptr;
    void (*myRestoreState)() = nullptr;
    BOOL (*myWaitForThreads)(DWORD) = nullptr;
};

} // namespace PmDll::Proxy
