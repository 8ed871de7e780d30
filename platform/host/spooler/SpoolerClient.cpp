// The spooler's client functions: arguments and handles are checked here, records laid
// out here; what the spooler knows comes from the service behind them.

#include "host/NoThrow.h"
#include "host/spooler/RecordWriter.h"
#include "host/spooler/RemoteSpooler.h"
#include "host/spooler/SpoolerHandles.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"
#include "winhost/spoolerservice.h"
#include "winhost/text.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace winhost {
namespace {

using hosted::SpoolerHandle;
using hosted::SpoolerJob;
using hosted::SpoolerMonitor;
using hosted::SpoolerPrinter;
using hosted::SpoolerService;

// The service in use: a call holds the lock shared, a change of service exclusively, so
// that a stand-in is never left while a call is inside it.
std::shared_mutex theServiceLock;
SpoolerService* theStandIn = nullptr;

host::RemoteSpooler& RemoteService() {
    static host::RemoteSpooler* service = new host::RemoteSpooler; // for the life of the process
    return *service;
}
[[maybe_unused]] const bool theMadeAtLoad = (RemoteService(), true); // see winhost/forksafe.h

SpoolerService& CurrentService() {
    return theStandIn ? *theStandIn : RemoteService();
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The result of a service's answer: TRUE (the last error left as it was), or FALSE with
// the error as the last error.
BOOL Answer(DWORD error) {
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

// Runs a call with the service in use, as a platform call that never throws.
template <class F> BOOL Call(F body) {
    return host::OrOutOfMemory(FALSE, [&] {
        std::shared_lock guard(theServiceLock);
        return body(CurrentService());
    });
}

// Whether a server name names this computer: none, or "\\NAME".
bool IsLocalServer(LPCSTR name) {
    if (!name || !*name)
        return true;
    std::string text = name;
    return text.size() > 2 && text.rfind("\\\\", 0) == 0 &&
           AnsiEqualNoCase(text.substr(2), hosted::Config().computerName);
}

std::string Text(LPCSTR text) {
    return text ? text : "";
}

// The checks that every listing call begins with.
DWORD ListArguments(LPCSTR server, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (!needed || !returned)
        return RPC_X_NULL_REF_POINTER;
    if (!buffer && size > 0)
        return ERROR_INVALID_USER_BUFFER;
    if (!IsLocalServer(server))
        return RPC_S_SERVER_UNAVAILABLE;
    return ERROR_SUCCESS;
}

template <class Record, class Item, class Fill>
BOOL Pack(const std::vector<Item>& items, Fill fill, LPBYTE buffer, DWORD size, LPDWORD needed,
          LPDWORD returned) {
    DWORD error = ERROR_SUCCESS;
    if (!host::PackRecords<Record>(items, fill, buffer, size, needed, returned, &error))
        return Fail(error);
    return Answer(ERROR_SUCCESS);
}

PRINTER_INFO_1A PrinterRecord1(host::RecordWriter& w, const SpoolerPrinter& p) {
    PRINTER_INFO_1A r{};
    r.Flags = PRINTER_ENUM_ICON8;
    r.pDescription = w.Text(p.name + "," + p.driverName + "," + p.location);
    r.pName = w.Text(p.name);
    r.pComment = w.Text(p.comment);
    return r;
}

PRINTER_INFO_2A PrinterRecord2(host::RecordWriter& w, const SpoolerPrinter& p) {
    PRINTER_INFO_2A r{};
    r.pPrinterName = w.Text(p.name);
    r.pShareName = w.Text(p.shareName);
    r.pPortName = w.Text(p.portName);
    r.pDriverName = w.Text(p.driverName);
    r.pComment = w.Text(p.comment);
    r.pLocation = w.Text(p.location);
    r.pSepFile = w.Text("");
    r.pPrintProcessor = w.Text(p.printProcessor);
    r.pDatatype = w.Text(p.datatype);
    r.pParameters = w.Text("");
    r.Attributes = p.attributes;
    r.Priority = 1;
    r.Status = p.status;
    r.cJobs = p.jobs;
    return r;
}

JOB_INFO_1A JobRecord1(host::RecordWriter& w, const SpoolerJob& j) {
    JOB_INFO_1A r{};
    r.JobId = j.id;
    r.pPrinterName = w.Text(j.printerName);
    r.pMachineName = w.Text(j.machineName);
    r.pUserName = w.Text(j.userName);
    r.pDocument = w.Text(j.document);
    r.pDatatype = w.Text(j.datatype);
    r.pStatus = w.OptionalText(j.hasStatusText, j.statusText);
    r.Status = j.status;
    r.Priority = j.priority;
    r.Position = j.position;
    r.TotalPages = j.totalPages;
    r.PagesPrinted = j.pagesPrinted;
    r.Submitted = j.submitted;
    return r;
}

// The service handle behind a client handle of the service in use.
bool Resolve(SpoolerService& service, HANDLE handle, SpoolerHandle* out) {
    host::SpoolerHandleEntry entry;
    if (!host::FindSpoolerHandle(handle, &entry) || entry.service != &service)
        return false;
    *out = entry.handle;
    return true;
}

// The checks that the Get calls of a printer's handle begin with.
DWORD GetArguments(SpoolerService& service, HANDLE printer, SpoolerHandle* handle, LPBYTE buffer,
                   DWORD size, LPDWORD needed) {
    if (!Resolve(service, printer, handle))
        return ERROR_INVALID_HANDLE;
    if (!needed)
        return RPC_X_NULL_REF_POINTER;
    if (!buffer && size > 0)
        return ERROR_INVALID_USER_BUFFER;
    return ERROR_SUCCESS;
}

} // namespace

BOOL EnumMonitorsA(LPCSTR pName, DWORD level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
    return Call([&](SpoolerService& service) {
        if (DWORD e = ListArguments(pName, pMonitor, cbBuf, pcbNeeded, pcReturned))
            return Fail(e);
        if (level != 1 && level != 2)
            return Fail(ERROR_INVALID_LEVEL);
        std::vector<SpoolerMonitor> monitors;
        if (DWORD e = service.EnumMonitors(&monitors))
            return Fail(e);
        if (level == 1)
            return Pack<MONITOR_INFO_1A>(
                monitors,
                [](host::RecordWriter& w, const SpoolerMonitor& m) {
                    return MONITOR_INFO_1A{w.Text(m.name)};
                },
                pMonitor, cbBuf, pcbNeeded, pcReturned);
        return Pack<MONITOR_INFO_2A>(
            monitors,
            [](host::RecordWriter& w, const SpoolerMonitor& m) {
                MONITOR_INFO_2A r{};
                r.pName = w.Text(m.name);
                r.pEnvironment = w.Text(m.environment);
                r.pDLLName = w.Text(m.dllName);
                return r;
            },
            pMonitor, cbBuf, pcbNeeded, pcReturned);
    });
}

BOOL EnumPortsA(LPCSTR pName, DWORD level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                LPDWORD pcReturned) {
    return Call([&](SpoolerService& service) {
        if (DWORD e = ListArguments(pName, pPort, cbBuf, pcbNeeded, pcReturned))
            return Fail(e);
        if (level != 1)
            return Fail(ERROR_INVALID_LEVEL);
        std::vector<std::string> ports;
        if (DWORD e = service.EnumPorts(&ports))
            return Fail(e);
        return Pack<PORT_INFO_1A>(
            ports,
            [](host::RecordWriter& w, const std::string& port) {
                return PORT_INFO_1A{w.Text(port)};
            },
            pPort, cbBuf, pcbNeeded, pcReturned);
    });
}

BOOL EnumPrintersA(DWORD flags, LPCSTR name, DWORD level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned) {
    return Call([&](SpoolerService& service) {
        // The name only matters for the kinds of listing this machine does not offer.
        if (DWORD e = ListArguments(nullptr, pPrinterEnum, cbBuf, pcbNeeded, pcReturned))
            return Fail(e);
        if (level != 1 && level != 2)
            return Fail(ERROR_INVALID_LEVEL);
        std::vector<SpoolerPrinter> printers;
        if (DWORD e = service.EnumPrinters(flags, &printers))
            return Fail(e);
        if (level == 1)
            return Pack<PRINTER_INFO_1A>(printers, PrinterRecord1, pPrinterEnum, cbBuf, pcbNeeded,
                                         pcReturned);
        return Pack<PRINTER_INFO_2A>(printers, PrinterRecord2, pPrinterEnum, cbBuf, pcbNeeded,
                                     pcReturned);
    });
}

BOOL OpenPrinterA(LPCSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSA* pDefault) {
    return Call([&](SpoolerService& service) {
        if (!phPrinter)
            return Fail(ERROR_INVALID_PARAMETER);
        *phPrinter = nullptr;
        DWORD access = pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
        SpoolerHandle handle = 0;
        if (DWORD e = service.OpenPrinter(Text(pPrinterName), access, &handle))
            return Fail(e);
        *phPrinter = host::AddSpoolerHandle({&service, handle});
        return Answer(ERROR_SUCCESS);
    });
}

BOOL ClosePrinter(HANDLE hPrinter) {
    return Call([&](SpoolerService& service) {
        host::SpoolerHandleEntry entry;
        if (!host::RemoveSpoolerHandle(hPrinter, &entry) || entry.service != &service)
            return Fail(ERROR_INVALID_HANDLE);
        return Answer(service.ClosePrinter(entry.handle));
    });
}

BOOL GetPrinterA(HANDLE hPrinter, DWORD level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (DWORD e = GetArguments(service, hPrinter, &handle, pPrinter, cbBuf, pcbNeeded))
            return Fail(e);
        if (level != 1 && level != 2)
            return Fail(ERROR_INVALID_LEVEL);
        std::vector<SpoolerPrinter> printer(1);
        if (DWORD e = service.GetPrinter(handle, &printer[0]))
            return Fail(e);
        if (level == 1)
            return Pack<PRINTER_INFO_1A>(printer, PrinterRecord1, pPrinter, cbBuf, pcbNeeded,
                                         nullptr);
        return Pack<PRINTER_INFO_2A>(printer, PrinterRecord2, pPrinter, cbBuf, pcbNeeded, nullptr);
    });
}

BOOL SetPrinterA(HANDLE hPrinter, DWORD level, LPBYTE pPrinter, DWORD command) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hPrinter, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        if (level != 0)
            return Fail(ERROR_INVALID_LEVEL);
        if (command < PRINTER_CONTROL_PAUSE || command > PRINTER_CONTROL_SET_STATUS)
            return Fail(ERROR_INVALID_PRINTER_COMMAND);
        // With the status command the pointer's place carries the status itself.
        DWORD status = command == PRINTER_CONTROL_SET_STATUS
                           ? static_cast<DWORD>(reinterpret_cast<uintptr_t>(pPrinter))
                           : 0;
        return Answer(service.SetPrinter(handle, command, status));
    });
}

BOOL GetJobA(HANDLE hPrinter, DWORD jobId, DWORD level, LPBYTE pJob, DWORD cbBuf,
             LPDWORD pcbNeeded) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (DWORD e = GetArguments(service, hPrinter, &handle, pJob, cbBuf, pcbNeeded))
            return Fail(e);
        if (level != 1)
            return Fail(ERROR_INVALID_LEVEL);
        std::vector<SpoolerJob> job(1);
        if (DWORD e = service.GetJob(handle, jobId, &job[0]))
            return Fail(e);
        return Pack<JOB_INFO_1A>(job, JobRecord1, pJob, cbBuf, pcbNeeded, nullptr);
    });
}

BOOL SetJobA(HANDLE hPrinter, DWORD jobId, DWORD level, LPBYTE pJob, DWORD command) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hPrinter, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        if (level == 0)
            return Answer(service.SetJob(handle, jobId, nullptr, command));
        if (level != 1)
            return Fail(ERROR_INVALID_LEVEL);
        if (!pJob)
            return Fail(ERROR_INVALID_PARAMETER);
        JOB_INFO_1A record;
        std::memcpy(&record, pJob, sizeof record);
        SpoolerJob job;
        job.id = jobId;
        job.printerName = Text(record.pPrinterName);
        job.machineName = Text(record.pMachineName);
        job.userName = Text(record.pUserName);
        job.document = Text(record.pDocument);
        job.datatype = Text(record.pDatatype);
        job.hasStatusText = record.pStatus != nullptr;
        job.statusText = Text(record.pStatus);
        job.status = record.Status;
        job.priority = record.Priority;
        job.position = record.Position;
        job.totalPages = record.TotalPages;
        job.pagesPrinted = record.PagesPrinted;
        job.submitted = record.Submitted;
        return Answer(service.SetJob(handle, jobId, &job, command));
    });
}

BOOL AddMonitorA(LPCSTR pName, DWORD level, LPBYTE pMonitors) {
    return Call([&](SpoolerService& service) {
        if (!IsLocalServer(pName))
            return Fail(RPC_S_SERVER_UNAVAILABLE);
        if (level != 2)
            return Fail(ERROR_INVALID_LEVEL);
        if (!pMonitors)
            return Fail(ERROR_INVALID_PARAMETER);
        MONITOR_INFO_2A info;
        std::memcpy(&info, pMonitors, sizeof info);
        if (!info.pName || !info.pDLLName)
            return Fail(ERROR_INVALID_PARAMETER);
        return Answer(service.AddMonitor({info.pName, Text(info.pEnvironment), info.pDLLName}));
    });
}

BOOL DeleteMonitorA(LPCSTR pName, LPCSTR pEnvironment, LPCSTR pMonitorName) {
    return Call([&](SpoolerService& service) {
        if (!IsLocalServer(pName))
            return Fail(RPC_S_SERVER_UNAVAILABLE);
        if (!pMonitorName)
            return Fail(ERROR_INVALID_PARAMETER);
        return Answer(service.DeleteMonitor(Text(pEnvironment), pMonitorName));
    });
}

HANDLE AddPrinterA(LPSTR pName, DWORD level, LPBYTE pPrinter) {
    HANDLE result = nullptr;
    Call([&](SpoolerService& service) {
        if (!IsLocalServer(pName))
            return Fail(RPC_S_SERVER_UNAVAILABLE);
        if (level != 2)
            return Fail(ERROR_INVALID_LEVEL);
        if (!pPrinter)
            return Fail(ERROR_INVALID_PARAMETER);
        PRINTER_INFO_2A record;
        std::memcpy(&record, pPrinter, sizeof record);
        if (!record.pPrinterName || !record.pPortName || !record.pDriverName)
            return Fail(ERROR_INVALID_PARAMETER);
        SpoolerPrinter printer;
        printer.name = record.pPrinterName;
        printer.portName = record.pPortName;
        printer.driverName = record.pDriverName;
        printer.comment = Text(record.pComment);
        printer.location = Text(record.pLocation);
        printer.shareName = Text(record.pShareName);
        if (record.pPrintProcessor)
            printer.printProcessor = record.pPrintProcessor;
        if (record.pDatatype)
            printer.datatype = record.pDatatype;
        printer.attributes = record.Attributes;
        SpoolerHandle handle = 0;
        if (DWORD e = service.AddPrinter(printer, &handle))
            return Fail(e);
        result = host::AddSpoolerHandle({&service, handle});
        return Answer(ERROR_SUCCESS);
    });
    return result;
}

BOOL DeletePrinter(HANDLE hPrinter) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hPrinter, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        return Answer(service.DeletePrinter(handle));
    });
}

BOOL EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hPrinter, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        if (DWORD e = ListArguments(nullptr, pJob, cbBuf, pcbNeeded, pcReturned))
            return Fail(e);
        if (level != 1)
            return Fail(ERROR_INVALID_LEVEL);
        std::vector<SpoolerJob> jobs;
        if (DWORD e = service.EnumJobs(handle, FirstJob, NoJobs, &jobs))
            return Fail(e);
        return Pack<JOB_INFO_1A>(jobs, JobRecord1, pJob, cbBuf, pcbNeeded, pcReturned);
    });
}

DWORD StartDocPrinterA(HANDLE hPrinter, DWORD level, LPBYTE pDocInfo) {
    DWORD jobId = 0;
    Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hPrinter, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        if (level != 1)
            return Fail(ERROR_INVALID_LEVEL);
        if (!pDocInfo)
            return Fail(ERROR_INVALID_PARAMETER);
        DOC_INFO_1A record;
        std::memcpy(&record, pDocInfo, sizeof record);
        hosted::SpoolerDocument document{Text(record.pDocName), Text(record.pOutputFile),
                                         Text(record.pDatatype)};
        DWORD id = 0;
        if (DWORD e = service.StartDocPrinter(handle, document, &id))
            return Fail(e);
        jobId = id;
        return Answer(ERROR_SUCCESS);
    });
    return jobId;
}

BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hPrinter, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        if (!pcWritten)
            return Fail(RPC_X_NULL_REF_POINTER);
        *pcWritten = 0;
        if (!pBuf && cbBuf > 0)
            return Fail(ERROR_INVALID_USER_BUFFER);
        DWORD written = 0;
        DWORD e = service.WritePrinter(handle, static_cast<const BYTE*>(pBuf), cbBuf, &written);
        *pcWritten = written;
        return Answer(e);
    });
}

BOOL EndDocPrinter(HANDLE hPrinter) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hPrinter, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        return Answer(service.EndDocPrinter(handle));
    });
}

BOOL XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, const BYTE* pInputData, DWORD cbInputData,
              PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
    return Call([&](SpoolerService& service) {
        SpoolerHandle handle = 0;
        if (!Resolve(service, hXcv, &handle))
            return Fail(ERROR_INVALID_HANDLE);
        if (!pcbOutputNeeded || !pdwStatus)
            return Fail(RPC_X_NULL_REF_POINTER);
        if (!pszDataName || (!pInputData && cbInputData > 0) || (!pOutputData && cbOutputData > 0))
            return Fail(ERROR_INVALID_PARAMETER);
        std::vector<BYTE> input(pInputData, pInputData + (pInputData ? cbInputData : 0));
        std::vector<BYTE> output;
        DWORD needed = 0, status = 0;
        if (DWORD e = service.XcvData(handle, std::u16string(pszDataName, WideLength(pszDataName)),
                                      input, cbOutputData, &output, &needed, &status))
            return Fail(e);
        size_t copied = std::min<size_t>(output.size(), cbOutputData);
        if (copied > 0)
            std::memcpy(pOutputData, output.data(), copied);
        *pcbOutputNeeded = needed;
        *pdwStatus = status;
        return Answer(ERROR_SUCCESS);
    });
}

} // namespace winhost

namespace winhost::hosted {

void SetSpoolerService(SpoolerService* service) {
    std::unique_lock guard(theServiceLock);
    SpoolerService* old = theStandIn;
    theStandIn = service;
    if (old == service)
        return;
    host::DropSpoolerHandles(old ? old : &RemoteService());
    if (!old)
        RemoteService().DropAll();
}

DWORD GetJobRecord(HANDLE printer, DWORD jobId, SpoolerJob* job) {
    return host::OrOutOfMemory<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
        std::shared_lock guard(theServiceLock);
        SpoolerService& service = CurrentService();
        host::SpoolerHandleEntry entry;
        if (!host::FindSpoolerHandle(printer, &entry) || entry.service != &service)
            return ERROR_INVALID_HANDLE;
        return service.GetJob(entry.handle, jobId, job);
    });
}

std::string SpoolerSocketPath() {
    return RunFolder() + "/spooler.sock";
}

} // namespace winhost::hosted
