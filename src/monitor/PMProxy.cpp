#include "monitor/PMProxy.h"

#include "foundation/BlockTrace.h"
#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "foundation/Reg.h"
#include "foundation/RegPath.h"
#include "foundation/WinVersion.h"
#include "install/InstallPM.h"
#include "monitor/PMProxyInstanceApi.h"
#include "monitor/PMWin32API.h"
#include "monitor/UpgradeFiles.h"
#include "ports/PortMonitor.h"
#include "printers/RegistryRoots.h"
#include "printers/Spooler.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace PmDll::Proxy {

using Api::PMWin32API;
using Pm::PortMonitor;
using Pm::RegistryRoots;
using Pm::Spooler;
using Zorvik::System::File;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Zorvik::System::WinVersion;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::LogBlock;

namespace {

// The slot of the forwarding table, or the failure of a call that finds no monitor.
template <class Function> Function Slot(Function aFunction) {
    if (!aFunction)
        throw std::logic_error("no active monitor");
    return aFunction;
}

unsigned Low32(const void* aPointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(aPointer));
}

bool SamePath(const std::string& aFirst, const std::string& aSecond) {
    return winhost::AnsiEqualNoCase(aFirst, aSecond);
}

// Whether the writers' lock holds the calls; if the calls in progress did not return in
// time, the line says what did not happen.
bool CallsHeld(const ProxyWritersLock& aLock, LogBlock& aLog, const char* aNotDone) {
    if (aLock.IsTaken())
        return true;
    aLog.Write_E("Calls still in progress after %u ms, %s",
                 static_cast<unsigned>(PMProxy::kDrainWait), aNotDone);
    return false;
}

// The reader side of a document's start, and its count as a document in progress until
// the start's outcome is known.
class DocumentStart {
public:
    DocumentStart(ProxySwapLock& aLock, HANDLE aPort) : myLock(aLock), myPort(aPort) {
        myLock.AcquireDocumentStart();
    }
    ~DocumentStart() {
        myLock.DocumentStarted(myPort, myStarted);
        myLock.ReleaseReaderLock();
    }
    DocumentStart(const DocumentStart&) = delete;
    DocumentStart& operator=(const DocumentStart&) = delete;

    BOOL Started(BOOL aResult) {
        myStarted = aResult != FALSE;
        return aResult;
    }

private:
    ProxySwapLock& myLock;
    HANDLE myPort;
    bool myStarted = false;
};

const MONITOREX kSpoolerTable = {
    sizeof(MONITOR),
    {
        &PMProxy::EnumPorts,
        &PMProxy::OpenPort,
        &PMProxy::OpenPortEx,
        &PMProxy::StartDocPort,
        &PMProxy::WritePort,
        &PMProxy::ReadPort,
        &PMProxy::EndDocPort,
        &PMProxy::ClosePort,
        &PMProxy::AddPort,
        nullptr, // AddPortEx
        &PMProxy::ConfigurePort,
        &PMProxy::DeletePort,
        &PMProxy::GetPrinterDataFromPort,
        &PMProxy::SetPortTimeOuts,
        &PMProxy::XcvOpenPort,
        &PMProxy::XcvDataPort,
        &PMProxy::XcvClosePort,
    },
};

const MONITOR9X kSpoolerTable9x = {
    &PMProxy::EnumPorts,
    &PMProxy::OpenPort,
    nullptr, // OpenPortEx
    &PMProxy::StartDocPort,
    &PMProxy::WritePort,
    &PMProxy::ReadPort,
    &PMProxy::EndDocPort,
    &PMProxy::ClosePort,
    &PMProxy::AddPort,
    &PMProxy::ConfigurePort,
    &PMProxy::DeletePort,
    &PMProxy::GetPrinterDataFromPort,
    &PMProxy::SetPortTimeOuts,
};

} // namespace

PMProxy& PMProxy::Instance() {
    static PMProxy theProxy;
    return theProxy;
}

PMProxy::~PMProxy() {
    // This runs while the loader frees this module, under its lock: a thread that ends
    // needs that lock too, so no thread can be waited for here. An upgrade module is shut
    // down; one whose threads have not all ended yet stays loaded rather than be freed
    // under them.
    try {
        LogBlock log("PMProxy::~PMProxy");
        if (myModule) {
            myModule->PSShutdownPortMonitor(0);
            myRetired.push_back(std::move(myModule));
        }
        for (auto& module : myRetired) {
            if (module->PSWaitForThreads(0))
                continue;
            log.Write_E("Threads of %s still run, it stays loaded", module->GetPath().c_str());
            module->DllAbandon();
        }
    } catch (...) {
    }
}

const MONITOREX& PMProxy::SpoolerTable() {
    return kSpoolerTable;
}

const MONITOR9X& PMProxy::SpoolerTable9x() {
    return kSpoolerTable9x;
}

// --- the forwarding table ---

void PMProxy::FillTable(const MONITOR& aTable) {
    myTable = aTable;
    myTable.pfnAddPortEx = nullptr;
}

void PMProxy::FillTable(const MONITOR9X& aTable) {
    MONITOR table{};
    table.pfnEnumPorts = aTable.pfnEnumPorts;
    table.pfnOpenPort = aTable.pfnOpenPort;
    table.pfnOpenPortEx = aTable.pfnOpenPortEx;
    table.pfnStartDocPort = aTable.pfnStartDocPort;
    table.pfnWritePort = aTable.pfnWritePort;
    table.pfnReadPort = aTable.pfnReadPort;
    table.pfnEndDocPort = aTable.pfnEndDocPort;
    table.pfnClosePort = aTable.pfnClosePort;
    table.pfnAddPort = aTable.pfnAddPort;
    table.pfnConfigurePort = aTable.pfnConfigurePort;
    table.pfnDeletePort = aTable.pfnDeletePort;
    table.pfnGetPrinterDataFromPort = aTable.pfnGetPrinterDataFromPort;
    table.pfnSetPortTimeOuts = aTable.pfnSetPortTimeOuts;
    myTable = table;
}

void PMProxy::ClearTable() {
    myTable = MONITOR{};
}

// --- the start ---

LPMONITOREX PMProxy::InitializePrintMonitor(LPWSTR aRegistryRoot) {
    try {
        std::string root = PMWin32API::ToText(aRegistryRoot);
        PMWin32API::InitializeLogging(root);
        LogBlock log("PMProxy::InitializePrintMonitor");
        log.Write_I("Starting NT4/2000/XP (%s)", WinVersion::Text().c_str());
        log.Write_I("The registry root = %s", root.c_str());
        PMProxy& proxy = Instance();
        std::lock_guard guard(proxy.myStartLock);
        if (!proxy.myStarted) {
            log.Write_I("Registry path: '%s'", root.c_str());
            proxy.myStartResult = proxy.PInitializePrintMonitor(aRegistryRoot) != nullptr;
            proxy.myStarted = true;
        }
        log.Write_I("Return myMonitorEx");
        return proxy.myStartResult ? const_cast<LPMONITOREX>(&kSpoolerTable) : nullptr;
    } catch (...) {
        GlobalLogBlock().Write_E("Other Error");
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
}

BOOL PMProxy::InitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X aTable) {
    try {
        std::string root = aRegistryRoot ? aRegistryRoot : "";
        PMWin32API::InitializeLogging(root);
        LogBlock log("PMProxy::InitializeMonitorEx");
        log.Write_I("Starting on 95/98/Me (%s)", WinVersion::Text().c_str());
        if (!aTable) {
            log.Write_E("No table to fill");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        PMProxy& proxy = Instance();
        std::lock_guard guard(proxy.myStartLock);
        if (!proxy.myStarted) {
            proxy.myStartResult = proxy.PInitializeMonitorEx(aRegistryRoot, aTable) != FALSE;
            proxy.myStarted = true;
        }
        if (!proxy.myStartResult)
            return FALSE;
        *aTable = kSpoolerTable9x;
        return TRUE;
    } catch (...) {
        GlobalLogBlock().Write_E("Other Error");
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
}

LPMONITOREX PMProxy::PInitializePrintMonitor(LPWSTR aRegistryRoot) {
    LogBlock log("PMProxy::PInitializePrintMonitor");
    try {
        ProxyWritersLock writers(myLock, INFINITE, INFINITE, ProxySwapLock::Drain::Calls);
        myNtRoot = aRegistryRoot ? std::u16string(aRegistryRoot) : std::u16string();
        myHasNtRoot = true;
        std::string root = PMWin32API::ToText(aRegistryRoot);
        log.Write_I("The registry root = %s", root.c_str());
        std::string system = File::SystemDirectory() + "\\";
        if (IsTcpPortMonitor(root)) {
            log.Write_T("This is the MS/TCPMON monitor");
            myBuiltInPath = system + kTcpBuiltInName;
            myUpgradePath.clear();
            myLanguagePath.clear();
        } else {
            log.Write_T("This is the default lumo monitor");
            myBuiltInPath = system + kBuiltInName;
            myUpgradePath = system + kUpgradeName;
            myLanguagePath = system + kLanguageName;
            PMProxyInstanceApi::Instance().Start();
        }
        return StartActive(log, false) ? const_cast<LPMONITOREX>(&kSpoolerTable) : nullptr;
    } catch (...) {
        log.Write_E("Other Error");
        return nullptr;
    }
}

BOOL PMProxy::PInitializeMonitorEx(LPSTR aRegistryRoot, LPMONITOR9X) {
    LogBlock log("PMProxy::PInitializeMonitorEx");
    try {
        ProxyWritersLock writers(myLock, INFINITE, INFINITE, ProxySwapLock::Drain::Calls);
        PMProxyInstanceApi::Instance().Start();
        my95Root = aRegistryRoot ? aRegistryRoot : "";
        myHas95Root = true;
        std::string system = File::SystemDirectory() + "\\";
        myBuiltInPath = system + kBuiltInName;
        myUpgradePath = system + kUpgradeName;
        myLanguagePath = system + kLanguageName;
        return StartActive(log, true) ? TRUE : FALSE;
    } catch (...) {
        log.Write_E("Other Error");
        return FALSE;
    }
}

bool PMProxy::StartActive(LogBlock& aLog, bool isNinetyFive) {
    std::string subject = myUpgradePath.empty() ? std::string() : GetProxySubject();
    if (!subject.empty()) {
        if (isNinetyFive)
            aLog.Write_I("Using %s, (upgraded)", subject.c_str());
        else
            aLog.Write_T("Using %s, (upgraded)", subject.c_str());
        if (!LoadDll(subject)) {
            // The next start takes the built-in monitor at once instead of failing the
            // same way again.
            ClearProxySubject();
            aLog.Write_E("ProxySubject %s cleared", subject.c_str());
        }
    }
    if (myModule)
        return true;
    aLog.Write_I("Using %s, (not upgraded)", myBuiltInPath.c_str());
    return StartBuiltIn(aLog);
}

bool PMProxy::StartBuiltIn(LogBlock& aLog) {
    if (myHasNtRoot) {
        LPMONITOREX table = PMWin32API::PSInitializePrintMonitor(myNtRoot.data());
        if (table) {
            FillTable(table->Monitor);
            myBuiltInActive = true;
            return true;
        }
    } else if (myHas95Root) {
        MONITOR9X table{};
        if (PMWin32API::PSInitializeMonitorEx(my95Root.data(), &table)) {
            FillTable(table);
            myBuiltInActive = true;
            return true;
        }
    }
    aLog.Write_E("Failed to get function pointers");
    return false;
}

bool PMProxy::IsTcpPortMonitor(const std::string& aRegistryRoot) {
    LogBlock log("PMProxy::IsTcpPortMonitor");
    log.Write_T("The registry root = %s", aRegistryRoot.c_str());
    if (aRegistryRoot.find('\\') != std::string::npos) {
        std::string monitors = RegistryRoots::MonitorsRoot();
        size_t cut = monitors.find('\\');
        std::string root =
            winhost::AnsiUpper(cut == std::string::npos ? std::string() : monitors.substr(cut + 1));
        std::string path = winhost::AnsiUpper(aRegistryRoot);
        log.Write_T("Compare registry path %s with %s", root.c_str(), path.c_str());
        if (path.compare(0, root.size(), root) == 0)
            return false;
    }
    RegistryRoots::Set(RegistryRoots::kTcpMonitorsRoot, RegistryRoots::kTcpPrintersRoot);
    return true;
}

// --- loading and unloading an upgrade module ---

bool PMProxy::LoadDll(const std::string& aPath) {
    LogBlock log("PMProxy::LoadDll");
    if (myModule) {
        log.Write_E("Dll for this class object alredy loaded");
        return false;
    }
    auto module = std::make_unique<PMDllApi>();
    if (!module->DllLoad(aPath)) {
        log.Write_E("Failed to load %s", aPath.c_str());
        return false;
    }
    log.Write_T("Loaded %s", aPath.c_str());
    myModule = std::move(module);
    if (StartModule(log))
        return true;
    // A start that failed half-way may have left threads running: they are stopped
    // before the module goes.
    if (HasRoot())
        myModule->PSShutdownPortMonitor(0);
    UnloadDll();
    return false;
}

bool PMProxy::StartModule(LogBlock& aLog) {
    if (myHasNtRoot) {
        if (LPMONITOREX table = myModule->PSInitializePrintMonitor(myNtRoot.data())) {
            MONITOR entries{};
            std::memcpy(&entries, &table->Monitor,
                        std::min<size_t>(table->dwMonitorSize, sizeof entries));
            FillTable(entries);
            myBuiltInActive = false;
            return true;
        }
    } else if (myHas95Root) {
        MONITOR9X table{};
        if (myModule->PSInitializeMonitorEx(my95Root.data(), &table)) {
            FillTable(table);
            myBuiltInActive = false;
            return true;
        }
    } else {
        aLog.Write_E("Failed to initialize dll, no registry root");
        return false;
    }
    aLog.Write_E("Failed to get function pointers");
    return false;
}

bool PMProxy::UnloadDll() {
    LogBlock log("PMProxy::UnloadDll");
    ClearTable();
    if (!myModule) {
        log.Write_E("No dll is loaded");
        return true;
    }
    std::string path = myModule->GetPath();
    if (!myModule->PSWaitForThreads(kThreadsWait)) {
        log.Write_E("Threads of %s still run after %u ms, it stays loaded", path.c_str(),
                    static_cast<unsigned>(kThreadsWait));
        myRetired.push_back(std::move(myModule));
        return false;
    }
    myModule.reset();
    log.Write_T("Pm dll %s unloaded", path.c_str());
    return true;
}

bool PMProxy::FreeRetired(const std::string& aPath) {
    LogBlock log("PMProxy::FreeRetired");
    bool stillLoaded = false;
    for (auto it = myRetired.begin(); it != myRetired.end();) {
        std::string path = (*it)->GetPath();
        if ((*it)->PSWaitForThreads(0)) {
            it = myRetired.erase(it);
            log.Write_T("Pm dll %s unloaded", path.c_str());
            continue;
        }
        stillLoaded = stillLoaded || SamePath(path, aPath);
        ++it;
    }
    return stillLoaded;
}

bool PMProxy::VerifyModule(const std::string& aPath) {
    PMDllApi probe;
    if (!probe.DllLoad(aPath))
        return false;
    probe.DllUnload();
    return true;
}

void PMProxy::DeleteWorkingCopy(const std::string& aPath) {
    LogBlock log("PMProxy::DeleteWorkingCopy");
    // Only the proxy's own working copy: a "ProxySubject" may name any file.
    if (!SamePath(aPath, myUpgradePath))
        return;
    if (winhost::DeleteFileA(aPath.c_str()))
        log.Write_T("deleted %s", aPath.c_str());
    else
        log.Write_T("Could not delete %s", aPath.c_str());
    ClearProxySubject();
}

// --- the installer's requests ---

bool PMProxy::CopyPMFilesToTarget(const std::string& aModule, const std::string& aLanguageModule,
                                  UpgradeFiles& theFiles) {
    LogBlock log("PMProxy::CopyPMFilesToTarget");
    return theFiles.Stage(aModule, aLanguageModule, log);
}

bool PMProxy::Install(const std::string& aModule, const std::string& aLanguageModule) {
    LogBlock log("PMProxy::Install");
    log.Write_I("Install Pm:'%s', lang:'%s'", aModule.c_str(), aLanguageModule.c_str());
    try {
        std::lock_guard install(myInstallLock);
        if (!HasRoot()) {
            log.Write_E("Failed to initialize dll, no registry root");
            return false;
        }
        if (myUpgradePath.empty()) {
            log.Write_E("The MS/TCPMON monitor is not upgraded");
            return false;
        }
        // The loader would give the new file the copy still loaded under its name.
        if (FreeRetired(myUpgradePath)) {
            log.Write_E("A copy of %s still runs, Load not possible", myUpgradePath.c_str());
            return false;
        }
        UpgradeFiles files(myUpgradePath, myLanguagePath);
        if (!CopyPMFilesToTarget(aModule, aLanguageModule, files)) {
            log.Write_E("Failed to copy %s", myUpgradePath.c_str());
            return false;
        }
        if (!VerifyModule(files.StagedModule())) {
            log.Write_E("Failed to load %s", aModule.c_str());
            return false;
        }
        ProxyWritersLock writers(myLock, kSectionWait, kDrainWait,
                                 ProxySwapLock::Drain::DocumentsAndCalls);
        if (writers.GetResult() == ProxySwapLock::Result::SectionBusy) {
            log.Write_E("Failed to enter section, Load not possible");
            return false;
        }
        if (!writers.IsTaken()) {
            log.Write_E("Documents or calls still in progress after %u ms, Load not possible",
                        static_cast<unsigned>(kDrainWait));
            return false;
        }
        return SwapTo(files, aModule, log);
    } catch (...) {
        log.Write_E("Other Error");
        return false;
    }
}

bool PMProxy::SwapTo(UpgradeFiles& theFiles, const std::string& aModule, LogBlock& aLog) {
    bool wasUpgraded = myModule != nullptr;
    try {
        if (wasUpgraded)
            myModule->PSShutdownPortMonitor(1);
        else
            PMWin32API::PSShutdownPortMonitor(1);
        myBuiltInActive = false;
        if (wasUpgraded && !UnloadDll()) {
            BringBack(true, true);
            return false;
        }
        ClearTable();
        if (!theFiles.PutInPlace(aLog)) {
            BringBack(wasUpgraded, false);
            return false;
        }
        if (!LoadDll(myUpgradePath)) {
            aLog.Write_E("Failed to load %s", myUpgradePath.c_str());
            theFiles.PutBack(aLog);
            BringBack(wasUpgraded, false);
            return false;
        }
        SetProxySubject(myUpgradePath);
        Install::InstallPM::RegisterDll(myUpgradePath);
        myModule->PSRestoreState();
        theFiles.Commit();
        aLog.Write_T("Loaded %s as %s", aModule.c_str(), myUpgradePath.c_str());
        return true;
    } catch (...) {
        aLog.Write_E("Other Error");
        if (!myModule && !myBuiltInActive) {
            theFiles.PutBack(aLog);
            BringBack(wasUpgraded, false);
        }
        return false;
    }
}

void PMProxy::BringBack(bool wasUpgraded, bool isOldStillLoaded) {
    LogBlock log("PMProxy::BringBack");
    bool back = false;
    if (wasUpgraded && isOldStillLoaded) {
        // Its threads did not end, so it was not freed: it starts again where it is.
        myModule = std::move(myRetired.back());
        myRetired.pop_back();
        back = StartModule(log);
        if (!back) {
            myModule->PSShutdownPortMonitor(0);
            myRetired.push_back(std::move(myModule));
        }
    } else if (wasUpgraded && !FreeRetired(myUpgradePath)) {
        back = LoadDll(myUpgradePath);
    }
    if (!back)
        back = StartBuiltIn(log);
    if (!back) {
        log.Write_E("No monitor could be started again");
        return;
    }
    log.Write_I("Using %s again", myModule ? myModule->GetPath().c_str() : myBuiltInPath.c_str());
    if (myModule)
        myModule->PSRestoreState();
    else
        PMWin32API::PSRestoreState();
}

bool PMProxy::Shutdown() {
    LogBlock log("PMProxy::Shutdown");
    try {
        ProxyWritersLock writers(myLock, INFINITE, kDrainWait, ProxySwapLock::Drain::Calls);
        if (!CallsHeld(writers, log, "not shut down"))
            return false;
        if (myModule) {
            myModule->PSShutdownPortMonitor(0);
            std::string path = myModule->GetPath();
            if (UnloadDll()) {
                log.Write_T("Dll unloaded");
                DeleteWorkingCopy(path);
            }
        } else if (myBuiltInActive) {
            PMWin32API::PSShutdownPortMonitor(0);
        }
        PMProxyInstanceApi::Instance().ShutDownRpcServer();
        return true;
    } catch (...) {
        log.Write_E("Other Error");
        return false;
    }
}

bool PMProxy::ClosePM() {
    LogBlock log("PMProxy::ClosePM");
    try {
        ProxyWritersLock writers(myLock, INFINITE, kDrainWait, ProxySwapLock::Drain::Calls);
        if (!CallsHeld(writers, log, "not closed"))
            return false;
        BOOL closed = myModule ? myModule->PSClosePortMonitor() : PMWin32API::PSClosePortMonitor();
        return closed != FALSE;
    } catch (...) {
        log.Write_E("Other Error");
        return false;
    }
}

// --- "ProxySubject" ---

std::string PMProxy::GetProxySubject() {
    return Reg(RegPath(Spooler::GetMonitorKeyPath(PortMonitor::kMonitorName)))
        .GetStr("ProxySubject", "");
}

void PMProxy::SetProxySubject(const std::string& aPath) {
    Reg(RegPath(Spooler::GetMonitorKeyPath(PortMonitor::kMonitorName)))
        .SetStr("ProxySubject", aPath);
}

void PMProxy::ClearProxySubject() {
    Reg(RegPath(Spooler::GetMonitorKeyPath(PortMonitor::kMonitorName))).DeleteValue("ProxySubject");
}

// --- the forwarders ---

template <class Result, class Call> Result PMProxy::Forward(const char* anError, Call aCall) {
    PMProxy& proxy = Instance();
    try {
        ProxyReaderLock reader(proxy.myLock);
        return aCall(proxy.myTable);
    } catch (...) {
        GlobalLogBlock().Write_E("%s", anError);
        SetLastError(ERROR_INVALID_HANDLE);
        return Result{};
    }
}

BOOL PMProxy::EnumPorts(LPWSTR, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                        LPDWORD pcReturned) {
    return Forward<BOOL>("Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnEnumPorts)(nullptr, Level, pPorts, cbBuf, pcbNeeded, pcReturned);
    });
}

BOOL PMProxy::OpenPort(LPWSTR pName, PHANDLE pHandle) {
    BlockTrace trace("PMProxy::OpenPort");
    return Forward<BOOL>("PMProxy::OpenPort - Other Error",
                         [&](const MONITOR& m) { return Slot(m.pfnOpenPort)(pName, pHandle); });
}

BOOL PMProxy::OpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle,
                         MONITOR* pMonitor) {
    BlockTrace trace("PMProxy::OpenPortEx");
    return Forward<BOOL>("PMProxy::OpenPortEx - Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnOpenPortEx)(pPortName, pPrinterName, pHandle, pMonitor);
    });
}

BOOL PMProxy::StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo) {
    PMProxy& proxy = Instance();
    try {
        DocumentStart start(proxy.myLock, hPort);
        return start.Started(
            Slot(proxy.myTable.pfnStartDocPort)(hPort, pPrinterName, JobId, Level, pDocInfo));
    } catch (...) {
        GlobalLogBlock().Write_E("PMProxy::StartDocPort - Other Error");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
}

BOOL PMProxy::WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    return Forward<BOOL>("PMProxy::WritePort - Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnWritePort)(hPort, pBuffer, cbBuf, pcbWritten);
    });
}

BOOL PMProxy::ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    return Forward<BOOL>("PMProxy::ReadPort - Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnReadPort)(hPort, pBuffer, cbBuffer, pcbRead);
    });
}

BOOL PMProxy::EndDocPort(HANDLE hPort) {
    BOOL result = Forward<BOOL>("PMProxy::EndDocPort - Other Error",
                                [&](const MONITOR& m) { return Slot(m.pfnEndDocPort)(hPort); });
    Instance().myLock.DocumentEnded(hPort);
    return result;
}

BOOL PMProxy::ClosePort(HANDLE hPort) {
    BlockTrace trace("PMProxy::ClosePort");
    BOOL result = Forward<BOOL>("PMProxy::ClosePort - Other Error",
                                [&](const MONITOR& m) { return Slot(m.pfnClosePort)(hPort); });
    Instance().myLock.DocumentEnded(hPort);
    return result;
}

BOOL PMProxy::AddPort(LPWSTR, HWND hWnd, LPWSTR) {
    return Forward<BOOL>("PMProxy::AddPort - Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnAddPort)(nullptr, hWnd, nullptr);
    });
}

BOOL PMProxy::ConfigurePort(LPWSTR, HWND hWnd, LPWSTR pPortName) {
    return Forward<BOOL>("PMProxy::ConfigurePort - Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnConfigurePort)(nullptr, hWnd, pPortName);
    });
}

BOOL PMProxy::DeletePort(LPWSTR, HWND, LPWSTR pPortName) {
    return Forward<BOOL>("PMProxy::DeletePort - Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnDeletePort)(nullptr, nullptr, pPortName);
    });
}

BOOL PMProxy::GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR, LPWSTR,
                                     DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                     LPDWORD lpcbReturned) {
    LogBlock log("PMProxy::GetPrinterDataFromPort");
    log.Write_T("cbInBuffer %d cbOutBuffer %d lpcbReturned %d", static_cast<int>(cbInBuffer),
                static_cast<int>(cbOutBuffer), static_cast<int>(Low32(lpcbReturned)));
    BOOL result =
        Forward<BOOL>("PMProxy::GetPrinterDataFromPort - Other Error", [&](const MONITOR& m) {
            return Slot(m.pfnGetPrinterDataFromPort)(hPort, ControlID, nullptr, nullptr, 0,
                                                     lpOutBuffer, cbOutBuffer, lpcbReturned);
        });
    DWORD returned = lpcbReturned ? *lpcbReturned : 0;
    if (returned > cbOutBuffer) {
        log.Write_T("To small buffer");
        *lpcbReturned = 0;
        returned = 0;
    } else if (lpOutBuffer) {
        log.Write_T(reinterpret_cast<const BYTE*>(lpOutBuffer), returned, 16, "LOGHEX Outbuffer");
    }
    log.Write_T("*lpcbReturned  %d result %d", static_cast<int>(returned),
                static_cast<int>(result));
    return result;
}

BOOL PMProxy::SetPortTimeOuts(HANDLE, LPCOMMTIMEOUTS, DWORD) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL PMProxy::XcvOpenPort(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv) {
    return Forward<BOOL>("PMProxy::XcvOpenPort - Other Error", [&](const MONITOR& m) {
        return Slot(m.pfnXcvOpenPort)(pszObject, GrantedAccess, phXcv);
    });
}

DWORD PMProxy::XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                           PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded) {
    PMProxy& proxy = Instance();
    try {
        ProxyReaderLock reader(proxy.myLock);
        return Slot(proxy.myTable.pfnXcvDataPort)(hXcv, pszDataName, pInputData, cbInputData,
                                                  pOutputData, cbOutputData, pcbOutputNeeded);
    } catch (...) {
        // The result is the call's status: 0 would tell the caller that it succeeded.
        GlobalLogBlock().Write_E("PMProxy::XcvDataPort - Other Error");
        return ERROR_INVALID_HANDLE;
    }
}

BOOL PMProxy::XcvClosePort(HANDLE hXcv) {
    return Forward<BOOL>("PMProxy::XcvClosePort - Other Error",
                         [&](const MONITOR& m) { return Slot(m.pfnXcvClosePort)(hXcv); });
}

} // namespace PmDll::Proxy
