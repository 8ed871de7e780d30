#include "monitor/PMWin32API.h"

#include "foundation/BlockTrace.h"
#include "foundation/File.h"
#include "foundation/Log.h"
#include "foundation/LogBlock.h"
#include "foundation/Reg.h"
#include "foundation/RegPath.h"
#include "foundation/WinVersion.h"
#include "ipc/InstanceMutex.h"
#include "monitor/PMInstanceAPI.h"
#include "monitor/XcvHandleTable.h"
#include "ports/PortMonitor.h"
#include "printers/RegistryRoots.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace PmDll::Api {

using Pm::PortMonitor;
using Pm::RegistryRoots;
using Zorvik::Com::InstanceMutex;
using Zorvik::System::File;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Zorvik::System::WinVersion;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::Log;
using Zorvik::Util::LogBlock;

namespace {

// The module's port monitor, set by the start functions.
std::atomic<PortMonitor*> theMonitor{nullptr};

// The entries expect a start before them; one without is a failure like any other that
// reaches the boundary.
PortMonitor& Monitor() {
    PortMonitor* monitor = theMonitor.load(std::memory_order_acquire);
    if (!monitor)
        throw std::logic_error("the monitor was not started");
    return *monitor;
}

// A start runs once per module instance; a start after a shutdown (a swap that failed
// brings this monitor back) makes it serve again.
PortMonitor& StartMonitor(const std::string& aRegistryPath) {
    PortMonitor& monitor = PortMonitor::Instance();
    theMonitor.store(&monitor, std::memory_order_release);
    if (monitor.IsInitialized())
        monitor.Resume();
    else
        monitor.Init(aRegistryPath);
    return monitor;
}

PortMonitor::Handle FromSpooler(HANDLE aHandle) {
    return reinterpret_cast<PortMonitor::Handle>(aHandle);
}

unsigned Low32(const void* aPointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(aPointer));
}

// The named mutex that tells the uninstaller a port dialog may be open, held for a scope.
class UiMutex {
public:
    UiMutex() {
        bool createdNew = false;
        myMutex = InstanceMutex::Create(PMWin32API::kUiMutexName, createdNew);
    }
    ~UiMutex() {
        if (myMutex)
            winhost::CloseHandle(myMutex);
    }
    UiMutex(const UiMutex&) = delete;
    UiMutex& operator=(const UiMutex&) = delete;

private:
    HANDLE myMutex = nullptr;
};

// A failure that reached the boundary: the log line and the last error.
BOOL Failed(LogBlock& aLog, const char* aText, DWORD anError) {
    aLog.Write_E("%s", aText);
    SetLastError(anError);
    return FALSE;
}

// WritePort and ReadPort: a buffer the size promises, and the count given back where the
// spooler asked for it, also when the transfer failed.
template <class Transfer>
BOOL CountedTransfer(const BYTE* aBuffer, DWORD aSize, LPDWORD aCount, Transfer aTransfer) {
    if (!aBuffer && aSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD count = 0;
    bool result = aTransfer(count);
    if (aCount)
        *aCount = count;
    return result ? TRUE : FALSE;
}

const MONITOREX kMonitorEx = {
    sizeof(MONITOR),
    {
        &PMWin32API::EnumPorts,
        &PMWin32API::OpenPort,
        &PMWin32API::OpenPortEx,
        &PMWin32API::StartDocPort,
        &PMWin32API::WritePort,
        &PMWin32API::ReadPort,
        &PMWin32API::EndDocPort,
        &PMWin32API::ClosePort,
        &PMWin32API::AddPort,
        nullptr, // AddPortEx
        &PMWin32API::ConfigurePort,
        &PMWin32API::DeletePort,
        &PMWin32API::GetPrinterDataFromPort,
        &PMWin32API::SetPortTimeOuts,
        &PMWin32API::XcvOpenPort,
        &PMWin32API::XcvDataPort,
        &PMWin32API::XcvClosePort,
    },
};

const MONITOR9X kMonitor9x = {
    &PMWin32API::EnumPorts,
    &PMWin32API::OpenPort,
    nullptr, // OpenPortEx
    &PMWin32API::StartDocPort,
    &PMWin32API::WritePort,
    &PMWin32API::ReadPort,
    &PMWin32API::EndDocPort,
    &PMWin32API::ClosePort,
    &PMWin32API::AddPort,
    &PMWin32API::ConfigurePort,
    &PMWin32API::DeletePort,
    &PMWin32API::GetPrinterDataFromPort,
    &PMWin32API::SetPortTimeOuts,
};

} // namespace

void PMWin32API::InitializeLogging(const std::string& registryPath) {
    RegPath monitorKey("HKEY_LOCAL_MACHINE\\" + registryPath + "\\");
    Reg settings(monitorKey.Append("Settings"));
    GlobalLogBlock().Write_T("The reg path = %s", monitorKey.GetString().c_str());

    int viewLevel = static_cast<int>(settings.GetDWORD("DbgViewLevel", 0));
    int fileLevel = static_cast<int>(settings.GetDWORD("DbgFileLevel", 0));

    std::string systemDirectory = File::SystemDirectory();
    std::string logFile = systemDirectory + "\\" + "RUZERAR.LOG";
    std::string backupFile = systemDirectory + "\\" + "RUZERAR.BAC";

    // The variant serving the platform's TCP/IP monitor is started on a path below the
    // software key.
    const char* instanceName =
        winhost::AnsiUpper(registryPath).find("SOFTWARE") != std::string::npos ? "PMT" : "PMC";

    Log::Instance().Init(instanceName, viewLevel, fileLevel, logFile.c_str(), backupFile.c_str());

    LogBlock block("PMWin32API::InitializeLogging");
    std::string modulePath = File::ModulePath();
    block.Write_T("Dll '%s' (%s), Version: '%s','%s', OS: '%s'", modulePath.c_str(), "",
                  File::FormattedVersion("%01d.%02d.%01d.%03d").c_str(),
                  File::FileTimeText(modulePath).c_str(), WinVersion::Text().c_str());
    block.Write_T("Aplication GUID %s", kApplicationGuid);
    block.Write_T("DbgViewLevel: %d, DbgFileLevel: %d '%s' '%s'", viewLevel, fileLevel,
                  logFile.c_str(), backupFile.c_str());
}

const MONITOREX& PMWin32API::MonitorEx() {
    return kMonitorEx;
}

const MONITOR9X& PMWin32API::Monitor9x() {
    return kMonitor9x;
}

std::string PMWin32API::ToText(const WCHAR* aText) {
    if (!aText)
        return std::string();
    if (!WinVersion::IsNT())
        return std::string(reinterpret_cast<const char*>(aText));
    return winhost::WideToAnsi(std::u16string_view(aText, winhost::WideLength(aText)));
}

// --- start and stop ---

bool PMWin32API::IsTcpPortMonitor(const std::string& aRegistryPath) {
    LogBlock log("PMWin32API::IsTcpPortMonitor");
    if (aRegistryPath.find('\\') == std::string::npos)
        return true;
    std::string root = RegPath(RegistryRoots::MonitorsRoot()).GetSubPath();
    std::string upperRoot = winhost::AnsiUpper(root);
    std::string upperPath = winhost::AnsiUpper(aRegistryPath);
    log.Write_T("Compare reristry path %s with %s", upperRoot.c_str(), upperPath.c_str());
    return upperPath.compare(0, upperRoot.size(), upperRoot) != 0;
}

LPMONITOREX PMWin32API::PSInitializePrintMonitor(LPWSTR aRegistryPath) {
    try {
        std::string path = ToText(aRegistryPath);
        InitializeLogging(path);
        BlockTrace trace("PMWin32API::PSInitializePrintMonitor", ":I:");
        trace.Write_I("Starting (Win NT4/2000/XP)");
        trace.Write_I("Registry path: '%s'", path.c_str());
        StartMonitor(path);
        if (IsTcpPortMonitor(path)) {
            trace.Write_T("This is MS/TCPMON");
        } else {
            trace.Write_T("This is the default lumo monitor");
            PMInstanceAPI::Instance().Start();
        }
        return const_cast<LPMONITOREX>(&kMonitorEx);
    } catch (...) {
        Failed(GlobalLogBlock(), "Other Error", ERROR_INVALID_FUNCTION);
        return nullptr;
    }
}

BOOL PMWin32API::PSInitializeMonitorEx(LPSTR aRegistryPath, LPMONITOR9X aTable) {
    try {
        std::string path = aRegistryPath ? aRegistryPath : "";
        InitializeLogging(path);
        BlockTrace trace("PMWin32API::PSInitializeMonitorEx", ":I:");
        if (!aTable) {
            trace.Write_E("No table to fill");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        trace.Write_I("Starting on '%s'", WinVersion::Text().c_str());
        trace.Write_I("Registry path: '%s'", path.c_str());
        StartMonitor(path);
        PMInstanceAPI::Instance().Start();
        *aTable = kMonitor9x;
        return TRUE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "Other Error", ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::PSShutdownPortMonitor(DWORD aSaveState) {
    BlockTrace trace("PMWin32API::PSShutdownPortMonitor", ":I:");
    try {
        PortMonitor& monitor = Monitor();
        monitor.Shutdown();
        PMInstanceAPI::Instance().Stop();
        if (aSaveState)
            monitor.SaveState();
        return TRUE;
    } catch (...) {
        return Failed(trace, "Unhandled error", ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::PSClosePortMonitor() {
    BlockTrace trace("PMWin32API::PSClosePortMonitor", ":I:");
    try {
        return Monitor().Close() ? TRUE : FALSE;
    } catch (...) {
        return Failed(trace, "Unhandled error", ERROR_INVALID_FUNCTION);
    }
}

void PMWin32API::PSRestoreState() {
    LogBlock log("PMWin32API::PSRestoreState");
    try {
        Monitor().RestoreState();
    } catch (...) {
        log.Write_E("Unhandled error");
    }
}

// --- the port enumeration ---

DWORD PMWin32API::GetPortsBufferSize(const std::vector<std::string>& theNames, DWORD aLevel) {
    DWORD c = WinVersion::IsNT() ? 2 : 1;
    DWORD texts =
        static_cast<DWORD>(2 * std::strlen(kPortDescription)); // monitor name, description
    DWORD size = 0;
    for (const std::string& name : theNames) {
        auto length = static_cast<DWORD>(name.size());
        if (aLevel == 1)
            size += (length + 1) * c + sizeof(PORT_INFO_1W);
        else if (aLevel == 2)
            size += (length + texts + 3) * c + sizeof(PORT_INFO_2W);
    }
    return size;
}

namespace {

// Places texts from the end of the buffer downwards, each directly below the previous.
class TextArea {
public:
    TextArea(BYTE* aBuffer, DWORD aSize, bool isWide) : myEnd(aBuffer + aSize), myWide(isWide) {}

    // The address of the placed text, with its terminating zero.
    BYTE* Place(const std::string& aText) {
        if (!myWide)
            return Put(aText.c_str(), aText.size() + 1);
        std::u16string wide = winhost::AnsiToWide(aText);
        return Put(wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    }
    // A text already in the form the buffer takes, with its zero.
    BYTE* Put(const void* aText, size_t aBytes) {
        myEnd -= aBytes;
        std::memcpy(myEnd, aText, aBytes);
        return myEnd;
    }

private:
    BYTE* myEnd;
    bool myWide;
};

void PutPointer(BYTE* aPlace, const BYTE* aPointer) {
    std::memcpy(aPlace, &aPointer, sizeof aPointer);
}

} // namespace

DWORD PMWin32API::CopyPortsToWin32Buffer(const std::vector<std::string>& theNames, DWORD aLevel,
                                         BYTE* aBuffer, DWORD aSize) {
    LogBlock log("PMWin32API::CopyPortsToWin32Buffer");
    if (aLevel != 1 && aLevel != 2)
        return 0;
    size_t recordSize = aLevel == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    bool wide = WinVersion::IsNT();
    TextArea texts(aBuffer, aSize, wide);
    // The monitor's name and the description are the same in every record: converted once.
    const std::string monitor = PortMonitor::kMonitorName;
    const std::string description = kPortDescription;
    const std::u16string wideMonitor = winhost::AnsiToWide(monitor);
    const std::u16string wideDescription = winhost::AnsiToWide(description);
    auto place = [&](const std::string& aText, const std::u16string& aWide) {
        return wide ? texts.Put(aWide.c_str(), (aWide.size() + 1) * sizeof(WCHAR))
                    : texts.Put(aText.c_str(), aText.size() + 1);
    };
    DWORD count = 0;
    for (const std::string& name : theNames) {
        BYTE* record = aBuffer + count * recordSize;
        log.Write_T("port '%s'", name.c_str());
        PutPointer(record + offsetof(PORT_INFO_2W, pPortName), texts.Place(name));
        if (aLevel == 2) {
            PutPointer(record + offsetof(PORT_INFO_2W, pMonitorName), place(monitor, wideMonitor));
            PutPointer(record + offsetof(PORT_INFO_2W, pDescription),
                       place(description, wideDescription));
            // The port type and the reserved word stay 0.
        }
        ++count;
    }
    return count;
}

BOOL PMWin32API::EnumPorts(LPWSTR, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                           LPDWORD pcReturned) {
    LogBlock log("PMWin32API::EnumPorts");
    DWORD localNeeded = 0;
    DWORD localCount = 0;
    DWORD& needed = pcbNeeded ? *pcbNeeded : localNeeded;
    DWORD& count = pcReturned ? *pcReturned : localCount;
    try {
        std::vector<std::string> names;
        Monitor().EnumPortNames(names);
        count = 0;
        if (names.empty()) {
            log.Write_T("No ports in the list");
            needed = 0;
            return TRUE;
        }
        needed = GetPortsBufferSize(names, Level);
        if (cbBuf < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        if (!pPorts) {
            if (cbBuf != 0) {
                SetLastError(ERROR_INVALID_USER_BUFFER);
                return FALSE;
            }
            return TRUE; // a level with nothing to write
        }
        std::memset(pPorts, 0, cbBuf);
        count = CopyPortsToWin32Buffer(names, Level, pPorts, cbBuf);
        return TRUE;
    } catch (...) {
        return Failed(log, "Other Error", ERROR_INVALID_FUNCTION);
    }
}

// --- the documents ---

BOOL PMWin32API::OpenPort(LPWSTR pName, PHANDLE pHandle) {
    LogBlock log("PMWin32API::OpenPort");
    try {
        if (!pHandle) {
            log.Write_E("No place for the handle");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        PortMonitor::Handle handle = 0;
        if (!Monitor().OpenPort(ToText(pName), handle))
            return FALSE;
        *pHandle = reinterpret_cast<HANDLE>(handle);
        return TRUE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::OpenPort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::OpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR*) {
    BlockTrace trace("PMWin32API::OpenPortEx", ":I:");
    try {
        std::string portName = ToText(pPortName);
        std::string printerName = ToText(pPrinterName);
        trace.Write_T("This is the new portMonitor");
        if (!pHandle) {
            trace.Write_E("No place for the handle");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *pHandle = nullptr;
        PortMonitor::Handle handle = 0;
        bool result = Monitor().OpenPort(portName, handle);
        trace.Write_T("aRet = %d", result ? 1 : 0);
        if (result)
            *pHandle = reinterpret_cast<HANDLE>(handle);
        return result ? TRUE : FALSE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::OpenPort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                              LPBYTE pDocInfo) {
    BlockTrace trace("PMWin32API::StartDocPort", ":I:");
    try {
        std::string printerName = ToText(pPrinterName);
        trace.Write_T("Printer name = %s", printerName.c_str());
        return Monitor().StartDocPort(FromSpooler(hPort), printerName, JobId, Level, pDocInfo);
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::StartDocPort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    LogBlock log("PMWin32API::WritePort");
    try {
        return CountedTransfer(pBuffer, cbBuf, pcbWritten, [&](DWORD& written) {
            return Monitor().WritePort(FromSpooler(hPort), pBuffer, cbBuf, written);
        });
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::WritePort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    LogBlock log("PMWin32API::ReadPort");
    try {
        return CountedTransfer(pBuffer, cbBuffer, pcbRead, [&](DWORD& read) {
            return Monitor().ReadPort(FromSpooler(hPort), pBuffer, cbBuffer, read);
        });
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::ReadPort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::EndDocPort(HANDLE hPort) {
    LogBlock log("PMWin32API::EndDocPort");
    try {
        return Monitor().EndDocPort(FromSpooler(hPort)) ? TRUE : FALSE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::EndDocPort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::ClosePort(HANDLE hPort) {
    LogBlock log("PMWin32API::ClosePort");
    try {
        return Monitor().ClosePort(FromSpooler(hPort)) ? TRUE : FALSE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::ClosePort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR, LPWSTR, DWORD,
                                        LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                        LPDWORD lpcbReturned) {
    LogBlock log("PMWin32API::GetPrinterDataFromPort");
    try {
        DWORD returned = 0;
        BYTE* out = reinterpret_cast<BYTE*>(lpOutBuffer);
        bool result = Monitor().GetPrinterDataFromPort(FromSpooler(hPort), ControlID, out,
                                                       out ? cbOutBuffer : 0, returned);
        if (lpcbReturned)
            *lpcbReturned = returned;
        return result ? TRUE : FALSE;
    } catch (...) {
        GlobalLogBlock().Write_E("PMWin32API::GetPrinterDataFromPort - Other Error");
        return FALSE;
    }
}

BOOL PMWin32API::SetPortTimeOuts(HANDLE, LPCOMMTIMEOUTS, DWORD) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

// --- port administration ---

BOOL PMWin32API::AddPort(LPWSTR, HWND hWnd, LPWSTR) {
    LogBlock log("PMWin32API::AddPort");
    try {
        UiMutex marker;
        return Monitor().AddPortDlg(hWnd) ? TRUE : FALSE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::AddPort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::ConfigurePort(LPWSTR, HWND hWnd, LPWSTR pPortName) {
    LogBlock log("PMWin32API::ConfigurePort");
    try {
        std::string portName = ToText(pPortName);
        UiMutex marker;
        return Monitor().ConfigurePort(hWnd, portName) ? TRUE : FALSE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::ConfigurePort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

BOOL PMWin32API::DeletePort(LPWSTR, HWND, LPWSTR pPortName) {
    LogBlock log("PMWin32API::DeletePort");
    try {
        std::string portName = ToText(pPortName);
        UiMutex marker;
        return Monitor().DeletePort(portName) ? TRUE : FALSE;
    } catch (...) {
        return Failed(GlobalLogBlock(), "PMWin32API::DeletePort - Other Error",
                      ERROR_INVALID_FUNCTION);
    }
}

// --- the Xcv channel ---

BOOL PMWin32API::XcvOpenPort(LPCWSTR pszObject, ACCESS_MASK, PHANDLE phXcv) {
    LogBlock log("PMWin32API::XcvOpenPort");
    try {
        if (!phXcv) {
            log.Write_E("No place for the handle");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::string object = ToText(pszObject);
        HANDLE handle = XcvHandleTable::Instance().Open(object);
        log.Write_T("Port '%s', hXcv %08x", object.c_str(), Low32(handle));
        *phXcv = handle;
        return TRUE;
    } catch (...) {
        return Failed(log, "Unjandled error", ERROR_INVALID_FUNCTION);
    }
}

DWORD PMWin32API::XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                              PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded) {
    LogBlock log("PMWin32API::XcvDataPort");
    try {
        // The function names of the channel are wide on every system.
        std::string name = pszDataName ? winhost::WideToAnsi(std::u16string_view(
                                             pszDataName, winhost::WideLength(pszDataName)))
                                       : std::string();
        log.Write_T("hXcv %08x, DataName '%s', in %d bytes, out %d bytes", Low32(hXcv),
                    name.c_str(), static_cast<int>(cbInputData), static_cast<int>(cbOutputData));
        // Looked up among the live handle objects before anything of it is read.
        std::shared_ptr<XcvHandle> handle = hXcv ? XcvHandleTable::Instance().Find(hXcv) : nullptr;
        if (!handle) {
            log.Write_E("Invalid session");
            return ERROR_INVALID_PARAMETER;
        }
        DWORD needed = 0;
        DWORD status =
            handle->GetDispatch().CallFunction(name, pInputData, pInputData ? cbInputData : 0,
                                               pOutputData, pOutputData ? cbOutputData : 0, needed);
        if (pcbOutputNeeded)
            *pcbOutputNeeded = needed;
        return status;
    } catch (...) {
        log.Write_E("Other Error");
        return ERROR_INVALID_FUNCTION;
    }
}

BOOL PMWin32API::XcvClosePort(HANDLE hXcv) {
    LogBlock log("PMWin32API::XcvClosePort");
    try {
        log.Write_T("Close %08x", Low32(hXcv));
        if (!hXcv || !XcvHandleTable::Instance().Close(hXcv))
            return Failed(log, "Invalid session", ERROR_INVALID_PARAMETER);
        return TRUE;
    } catch (...) {
        return Failed(log, "Unhandled error", ERROR_INVALID_FUNCTION);
    }
}

} // namespace PmDll::Api
