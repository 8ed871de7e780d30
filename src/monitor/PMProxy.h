// The proxy: what the spooler really loads. Its start functions hand the spooler a table of
// forwarders, and every forwarder passes the call on to the monitor that is active at that
// moment: the one built into this module ("not upgraded") or a newer copy of the module,
// loaded from the working copy ZELMONU.DLL in the system directory ("upgraded"). An
// installer swaps the active monitor through the proxy's control endpoints while the
// spooler keeps running; "ProxySubject" in the monitor's key makes the next start load it
// again.
//
// A swap first copies the new files beside their places and loads the new module once
// to see that it binds (the old monitor serves meanwhile), then holds new documents, lets
// the documents and calls in progress end (bounded), shuts the old monitor down with its
// handles parked, waits for the old copy's threads before it frees it, puts the files in
// place, starts the new monitor and gives it the handles. A failure after the old monitor
// went down brings the old one back with its handles.
#pragma once

#include "monitor/PMDllApi.h"
#include "monitor/ProxySwapLock.h"
#include "winhost/monitor.h"
#include "winhost/types.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zorvik::Util {
class LogBlock;
}

namespace PmDll::Proxy {

class UpgradeFiles;

class PMProxy {
public:
    // The process's proxy, made on first use.
    static PMProxy& Instance();

    PMProxy() = default;
    // Shuts an upgrade module still loaded down (the module's unload); it is freed only
    // when none of its threads runs any more, else it stays loaded.
    virtual ~PMProxy();
    PMProxy(const PMProxy&) = delete;
    PMProxy& operator=(const PMProxy&) = delete;

    // --- the spooler's start functions (the module's exports) ---

    // The NT line's start, once per process: every later call returns the first table.
    static LPMONITOREX InitializePrintMonitor(LPWSTR aRegistryRoot);
    // The 95 family's start, likewise once; fills the caller's 13 entries.
    static BOOL InitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X aTable);

    LPMONITOREX PInitializePrintMonitor(LPWSTR aRegistryRoot);
    BOOL PInitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X aTable);

    // --- the installer's requests, on the control endpoints' thread ---

    // Swaps in the module (and its language module, none when empty). False, with the
    // monitor that served before still serving, when it could not be done.
    bool Install(const std::string& aModule, const std::string& aLanguageModule);
    // Shuts the active monitor down for good (an upgrade module is unloaded and its working
    // copy deleted) and ends the control endpoints. False, with nothing shut down, when
    // the calls in progress did not end in time.
    bool Shutdown();
    // Whether the active monitor has no port handle open.
    bool ClosePM();

    // Loads the module from the path and starts it on the registry root the proxy was
    // started with; false (the module freed again) when it cannot be used.
    bool LoadDll(const std::string& aPath);
    // Frees the upgrade module once its threads have ended; false when they did not
    // within the time-out: the module then stays loaded (not active), so that no thread
    // returns into freed code.
    bool UnloadDll();
    // Copies the new files beside their places (see UpgradeFiles).
    bool CopyPMFilesToTarget(const std::string& aModule, const std::string& aLanguageModule,
                             UpgradeFiles& theFiles);
    // Whether the root is that of the "Standard TCP/IP Port" variant; if so the process is
    // switched into it (the module-wide registry roots) and upgrades are off.
    bool IsTcpPortMonitor(const std::string& aRegistryRoot);

    // --- the reader and writers' lock ---

    void AcquireReaderLock() { myLock.AcquireReaderLock(); }
    void ReleaseReaderLock() { myLock.ReleaseReaderLock(); }
    ProxySwapLock& SwapLock() { return myLock; }

    // --- "ProxySubject": the module to load at the next start; empty: the built-in one ---

    static std::string GetProxySubject();
    static void SetProxySubject(const std::string& aPath);
    static void ClearProxySubject();

    // --- the forwarders of the spooler's table ---

    static BOOL EnumPorts(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned);
    static BOOL OpenPort(LPWSTR pName, PHANDLE pHandle);
    static BOOL OpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle,
                           MONITOR* pMonitor);
    static BOOL StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                             LPBYTE pDocInfo);
    static BOOL WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
    static BOOL ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
    static BOOL EndDocPort(HANDLE hPort);
    static BOOL ClosePort(HANDLE hPort);
    static BOOL AddPort(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
    static BOOL ConfigurePort(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    static BOOL DeletePort(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    static BOOL GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                       LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                       DWORD cbOutBuffer, LPDWORD lpcbReturned);
    static BOOL SetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
    static BOOL XcvOpenPort(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
    static DWORD XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                             PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
    static BOOL XcvClosePort(HANDLE hXcv);

    // The tables handed to the spooler.
    static const MONITOREX& SpoolerTable();
    static const MONITOR9X& SpoolerTable9x();

    // How long a swap waits for the writers' section, for the documents and calls in
    // progress (together), and for the old copy's threads (machine milliseconds).
    static constexpr DWORD kSectionWait = 5000;
    static constexpr DWORD kDrainWait = 60000;
    static constexpr DWORD kThreadsWait = 30000;

    static constexpr const char* kBuiltInName = "RUZERAR.DLL";
    static constexpr const char* kTcpBuiltInName = "TIVMONSK.DLL";
    static constexpr const char* kUpgradeName = "ZELMONU.DLL";
    static constexpr const char* kLanguageName = "ZELMONL.DLL";

private:
    // The forwarders: the call on the active monitor's slot under the reader side; a call
    // that finds the slot empty (no monitor active) fails as one that threw.
    template <class Result, class Call> static Result Forward(const char* anError, Call aCall);
    void FillTable(const MONITOR& aTable);
    void FillTable(const MONITOR9X& aTable);
    void ClearTable();

    // Starts the monitor that is to be active: the module at "ProxySubject", else the
    // built-in one.
    bool StartActive(Zorvik::Util::LogBlock& aLog, bool isNinetyFive);
    bool StartBuiltIn(Zorvik::Util::LogBlock& aLog);
    // Starts the loaded upgrade module on the proxy's registry root.
    bool StartModule(Zorvik::Util::LogBlock& aLog);
    bool HasRoot() const { return myHasNtRoot || myHas95Root; }
    // Whether the module binds every export: loaded once and freed again, not started.
    bool VerifyModule(const std::string& aPath);
    // Everything of a swap from the old monitor's shutdown on.
    bool SwapTo(UpgradeFiles& theFiles, const std::string& aModule, Zorvik::Util::LogBlock& aLog);
    // After a failed swap: the old monitor serves again, with its parked handles; the
    // built-in one when the old one cannot.
    void BringBack(bool wasUpgraded, bool isOldStillLoaded);
    // Frees the modules kept loaded whose threads have ended; whether one of them is
    // still loaded from that path.
    bool FreeRetired(const std::string& aPath);
    void DeleteWorkingCopy(const std::string& aPath);

    ProxySwapLock myLock;
    std::mutex myStartLock;
    bool myStarted = false;
    bool myStartResult = false;
    std::mutex myInstallLock;

    std::unique_ptr<PMDllApi> myModule; // the active upgrade module, if any
    bool myBuiltInActive = false;
    // Modules kept loaded, not active, until their threads have ended.
    std::vector<std::unique_ptr<PMDllApi>> myRetired;
    std::u16string myNtRoot;
    std::string my95Root;
    bool myHasNtRoot = false;
    bool myHas95Root = false;
    std::string myBuiltInPath;
    std::string myUpgradePath;
    std::string myLanguagePath;

    MONITOR myTable{};
};

} // namespace PmDll::Proxy
