#include "printers/Spooler.h"

#include "foundation/BlockTrace.h"
#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "foundation/Reg.h"
#include "foundation/RegPath.h"
#include "foundation/WinVersion.h"
#include "printers/RegistryRoots.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"

#include <cstring>

namespace PmDll::Pm {
namespace {

using Zorvik::System::File;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Zorvik::System::WinVersion;
using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::LogBlock;

// A printer handle, closed with its scope; closing leaves the last error as it was, so
// that a failure's error still reaches the caller.
class PrinterHandle {
public:
    explicit PrinterHandle(HANDLE handle) : myHandle(handle) {}
    ~PrinterHandle() {
        if (!myHandle)
            return;
        DWORD error = GetLastError();
        winhost::ClosePrinter(myHandle);
        SetLastError(error);
    }
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    HANDLE Get() const { return myHandle; }

private:
    HANDLE myHandle;
};

// The handle the job and status operations work with: full access, else administration
// (each failed open logs itself), else none.
HANDLE OpenForJobs(const std::string& printerName) {
    if (HANDLE handle = Spooler::OpenPrinterA(printerName, true))
        return handle;
    return Spooler::OpenPrinterA(printerName, false);
}

// The spooler's sizing: first without a buffer, expecting ERROR_INSUFFICIENT_BUFFER and
// the size (*sized tells that this much went as expected), then with a buffer of that
// size. What grew in between answers 122 again with its new size and is asked again, a
// bounded number of times. A first call that succeeds has nothing to give. False (the
// last error set) otherwise.
template <class Call>
bool ReadSized(Call call, std::vector<BYTE>& buffer, DWORD& count, bool* sized = nullptr) {
    constexpr int kAttempts = 8;
    DWORD needed = 0;
    buffer.clear();
    if (sized)
        *sized = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        count = 0;
        if (call(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()),
                 &needed, &count))
            return true;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size())
            return false;
        if (sized)
            *sized = true;
        buffer.assign(needed, 0);
    }
    return false;
}

// The records of a sized list (each with its name first), as names.
template <class Record>
void AppendNames(const std::vector<BYTE>& buffer, DWORD count, std::vector<std::string>& names) {
    const auto* records = reinterpret_cast<const Record*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        names.emplace_back(records[i].pName ? records[i].pName : "");
}

// A job's level-1 record, or false.
bool ReadJob(HANDLE printer, DWORD jobId, std::vector<BYTE>& buffer, bool trace) {
    DWORD unused = 0;
    bool sized = false;
    bool read =
        ReadSized([&](LPBYTE data, DWORD size, LPDWORD needed,
                      LPDWORD) { return winhost::GetJobA(printer, jobId, 1, data, size, needed); },
                  buffer, unused, &sized);
    if (read && buffer.size() >= sizeof(JOB_INFO_1A))
        return true;
    if (trace)
        GlobalLogBlock().Write_T(sized ? "Failed to get job info %s" : "Failed to get job size %s",
                                 File::LastErrorText().c_str());
    return false;
}

// A job command on the NT platform, JOB_CONTROL_CANCEL on the 95 family.
void JobCommand(const std::string& printerName, DWORD jobId, DWORD ntCommand) {
    PrinterHandle printer(OpenForJobs(printerName));
    if (!printer.Get())
        return;
    winhost::SetJobA(printer.Get(), jobId, 0, nullptr,
                     WinVersion::IsNT() ? ntCommand : JOB_CONTROL_CANCEL);
}

} // namespace

bool Spooler::IsRunning() {
    LogBlock log("Spooler::IsRunning");
    DWORD needed = 0, returned = 0;
    if (winhost::EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &returned))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == RPC_S_SERVER_UNAVAILABLE) {
        log.Write_T("Spooler is not running");
        return false;
    }
    return true;
}

HANDLE Spooler::OpenPrinterA(const std::string& printerName, bool fullAccess) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr,
                               fullAccess ? PRINTER_ALL_ACCESS : PRINTER_ACCESS_ADMINISTER};
    HANDLE handle = nullptr;
    if (winhost::OpenPrinterA(printerName.c_str(), &handle, &defaults))
        return handle;
    GlobalLogBlock().Write_E("Spooler::OpenPrinterA - Failed to open printer '%s' %s",
                             printerName.c_str(), File::LastErrorText().c_str());
    return nullptr;
}

HANDLE Spooler::OpenChannel(const std::string& xcvName) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE handle = nullptr;
    if (winhost::OpenPrinterA(xcvName.c_str(), &handle, &defaults))
        return handle;
    GlobalLogBlock().Write_E("Spooler::OpenChannel - Failed to open channel '%s' %s",
                             xcvName.c_str(), File::LastErrorText().c_str());
    return nullptr;
}

BOOL Spooler::XcvData(HANDLE handle, const WCHAR* functionName, const BYTE* input, DWORD inputSize,
                      BYTE* output, DWORD outputSize, DWORD* needed, DWORD* status) {
    return winhost::XcvDataW(handle, functionName, input, inputSize, output, outputSize, needed,
                             status);
}

std::string Spooler::GetPrinterPort(const std::string& printerName) {
    LogBlock log("Spooler::GetPrinterPort");
    PrinterHandle printer(OpenPrinterA(printerName, true));
    if (!printer.Get()) {
        log.Write_E("Could not open '%s'", printerName.c_str());
        return "";
    }
    std::vector<BYTE> buffer;
    DWORD unused = 0;
    bool sized = false;
    bool read = ReadSized(
        [&](LPBYTE data, DWORD size, LPDWORD needed, LPDWORD) {
            return winhost::GetPrinterA(printer.Get(), 2, data, size, needed);
        },
        buffer, unused, &sized);
    if (!read || buffer.size() < sizeof(PRINTER_INFO_2A)) {
        log.Write_E(sized ? "failed to Get printer '%s' info, '%s'"
                          : "failed to Get printer '%s' info size, '%s'",
                    printerName.c_str(), File::LastErrorText().c_str());
        return "";
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    return info->pPortName ? info->pPortName : "";
}

void Spooler::SetPrinterStatus(const std::string& printerName, DWORD status) {
    PrinterHandle printer(OpenForJobs(printerName));
    if (!printer.Get())
        return;
    // Level 0 carries the status in the place of the record.
    winhost::SetPrinterA(printer.Get(), 0, reinterpret_cast<LPBYTE>(static_cast<uintptr_t>(status)),
                         PRINTER_CONTROL_SET_STATUS);
}

bool Spooler::EnumSpoolerPrinters(std::vector<std::string>& names) {
    LogBlock log("Spooler::EnumSpoolerPrinters");
    std::vector<BYTE> buffer;
    DWORD count = 0;
    bool ok = ReadSized(
        [](LPBYTE data, DWORD size, LPDWORD needed, LPDWORD returned) {
            return winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, data, size, needed,
                                          returned);
        },
        buffer, count);
    if (!ok) {
        log.Write_E("Failed to enum printers %s", File::LastErrorText().c_str());
        return false;
    }
    AppendNames<PRINTER_INFO_1A>(buffer, count, names);
    return true;
}

bool Spooler::EnumMonitors(std::vector<std::string>& names) {
    // The block's name is the one the log has always shown for this listing.
    LogBlock log("Spooler::EnumUsedPrinterPorts");
    std::vector<BYTE> buffer;
    DWORD count = 0;
    bool ok = ReadSized(
        [](LPBYTE data, DWORD size, LPDWORD needed, LPDWORD returned) {
            return winhost::EnumMonitorsA(nullptr, 1, data, size, needed, returned);
        },
        buffer, count);
    if (!ok) {
        log.Write_E("Failed to enum monitors %s", File::LastErrorText().c_str());
        return false;
    }
    AppendNames<MONITOR_INFO_1A>(buffer, count, names);
    return true;
}

bool Spooler::EnumSpoolerPrinterPorts(std::vector<std::string>& names) {
    LogBlock log("Spooler::EnumSpoolerPrinterPorts");
    std::vector<BYTE> buffer;
    DWORD count = 0;
    bool ok = ReadSized(
        [](LPBYTE data, DWORD size, LPDWORD needed, LPDWORD returned) {
            return winhost::EnumPortsA(nullptr, 1, data, size, needed, returned);
        },
        buffer, count);
    if (!ok) {
        log.Write_E("Failed to enum ports %s", File::LastErrorText().c_str());
        return false;
    }
    std::vector<std::string> ports;
    AppendNames<PORT_INFO_1A>(buffer, count, ports);
    for (const std::string& port : ports) {
        log.Write_T("Port %s", port.c_str());
        names.push_back(port);
    }
    return true;
}

void Spooler::EnumRegistryPrinters(std::vector<std::string>& names) {
    LogBlock log("Spooler::EnumRegistryPrinters");
    std::string root = RegistryRoots::PrintersRoot();
    log.Write_T("PrintersRegPath %s", root.c_str());
    std::vector<std::string> keys;
    Reg(RegPath(root)).GetSubKeyNames(keys);
    names.insert(names.end(), keys.begin(), keys.end());
}

void Spooler::EnumUsedPrinterPorts(std::vector<std::string>& ports) {
    LogBlock log("Spooler::EnumUsedPrinterPorts");
    std::vector<std::string> printers;
    EnumRegistryPrinters(printers);
    for (const std::string& printer : printers) {
        std::string portList = GetPrinterPortFromRegistry(printer);
        log.Write_T("Printer '%s', ports '%s'", printer.c_str(), portList.c_str());
        if (printer.find(',') != std::string::npos) {
            log.Write_T("Printer name %s contains illegal ',' char", printer.c_str());
            continue;
        }
        size_t from = 0;
        while (from <= portList.size()) {
            size_t cut = portList.find(';', from);
            if (cut == std::string::npos)
                cut = portList.size();
            if (cut > from)
                ports.push_back(portList.substr(from, cut - from));
            from = cut + 1;
        }
    }
}

bool Spooler::AddPortMonitor(const std::string& monitorName, const std::string& moduleFileName) {
    Zorvik::Util::BlockTrace log("Spooler::AddPortMonitor");
    std::string name = monitorName, module = moduleFileName;
    char environment[] = "Windows 4.0";
    MONITOR_INFO_2A info{name.data(), WinVersion::IsWin9x() ? environment : nullptr, module.data()};
    if (winhost::AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)))
        return true;
    log.Write_E("Failed to AddMonitor '%s', '%s', %s", monitorName.c_str(), moduleFileName.c_str(),
                File::LastErrorText().c_str());
    return false;
}

bool Spooler::DeletePortMonitor(const std::string& monitorName) {
    Zorvik::Util::BlockTrace log("Spooler::DeletePortMonitor");
    if (winhost::DeleteMonitorA(nullptr, nullptr, monitorName.c_str()))
        return true;
    log.Write_E("Failed to DeleteMonitor '%s', %s", monitorName.c_str(),
                File::LastErrorText().c_str());
    return false;
}

std::string Spooler::GetMonitorKeyPath(const std::string& monitorName) {
    return RegistryRoots::MonitorsRoot() + "\\" + monitorName;
}

std::string Spooler::GetMonitorDriver(const std::string& monitorName) {
    return Reg(RegPath(GetMonitorKeyPath(monitorName))).GetStr("Driver", "");
}

void Spooler::SetMonitorDriver(const std::string& monitorName, const std::string& driver) {
    Reg(RegPath(GetMonitorKeyPath(monitorName))).SetStr("Driver", driver);
}

void Spooler::DeleteMonitorKey(const std::string& monitorName) {
    Reg(RegPath(GetMonitorKeyPath(monitorName))).DeleteKey();
}

std::string Spooler::GetPrinterKeyPath(const std::string& printerName) {
    return RegistryRoots::PrintersRoot() + "\\" + printerName;
}

std::string Spooler::GetPrinterPortFromRegistry(const std::string& printerName) {
    return Reg(RegPath(GetPrinterKeyPath(printerName))).GetStr("Port", "");
}

void Spooler::SetPrinterPortInRegistry(const std::string& printerName, const std::string& port) {
    Reg(RegPath(GetPrinterKeyPath(printerName))).SetStr("Port", port);
}

void Spooler::SetJobStatus(const std::string& printerName, DWORD jobId, DWORD status) {
    PrinterHandle printer(OpenForJobs(printerName));
    if (!printer.Get())
        return;
    std::vector<BYTE> buffer;
    if (!ReadJob(printer.Get(), jobId, buffer, true))
        return;
    // Only the status goes back: no texts, priority 0 and no position leave what someone
    // else changed since the read (a user's new priority or place in the queue) as it is.
    JOB_INFO_1A change{};
    change.JobId = jobId;
    change.Status = status;
    change.Priority = 0;
    change.Position = JOB_POSITION_UNSPECIFIED;
    if (!winhost::SetJobA(printer.Get(), jobId, 1, reinterpret_cast<LPBYTE>(&change), 0))
        GlobalLogBlock().Write_T("Failed to set job status, %s", File::LastErrorText().c_str());
}

bool Spooler::IsJobCancelled(const std::string& printerName, DWORD jobId) {
    PrinterHandle printer(OpenForJobs(printerName));
    if (!printer.Get())
        return false;
    std::vector<BYTE> buffer;
    if (!ReadJob(printer.Get(), jobId, buffer, false))
        return false;
    // The deleting bit alone: a status text someone set does not hide it, and a restart
    // is no cancellation (the job is to print again, not to go).
    const auto* job = reinterpret_cast<const JOB_INFO_1A*>(buffer.data());
    return (job->Status & JOB_STATUS_DELETING) != 0;
}

void Spooler::SetJobSentToPrinter(const std::string& printerName, DWORD jobId) {
    JobCommand(printerName, jobId, JOB_CONTROL_SENT_TO_PRINTER);
}

void Spooler::DeleteJob(const std::string& printerName, DWORD jobId) {
    JobCommand(printerName, jobId, JOB_CONTROL_DELETE);
}

void Spooler::RestartJob(const std::string& printerName, DWORD jobId) {
    LogBlock log("Spooler::RestartJob");
    PrinterHandle printer(OpenForJobs(printerName));
    if (!printer.Get())
        return;
    if (!winhost::SetJobA(printer.Get(), jobId, 0, nullptr, JOB_CONTROL_RESTART))
        log.Write_E("Could not restart job, %s", File::LastErrorText().c_str());
}

} // namespace PmDll::Pm
