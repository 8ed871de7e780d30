// The spooler's side of the client functions of winhost/spooler.h, in plain data: the
// client functions check their arguments, keep the handles and lay out the records; the
// service behind them knows the monitors, ports, printers and jobs. Hosted only: for the
// machine's tools and tests, never the monitor's code.
//
// By default the client functions reach the machine's spooler process over its socket in
// run/ (every call answers RPC_S_SERVER_UNAVAILABLE while it does not run). The spooler
// process puts its own service in place, so that the monitors it runs reach it directly;
// a test installs a stand-in with canned answers instead (tests/support/SpoolerStandIn.h).
#pragma once

#include "winhost/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace winhost::hosted {

struct SpoolerMonitor {
    std::string name;
    std::string environment; // empty: the current one
    std::string dllName;
};

struct SpoolerPrinter {
    std::string name;
    std::string portName; // one port, or several separated by ","
    std::string driverName;
    std::string comment;
    std::string location;
    std::string shareName;
    std::string printProcessor = "WinPrint";
    std::string datatype = "RAW";
    DWORD attributes = 0;
    DWORD status = 0;
    DWORD jobs = 0;
};

struct SpoolerJob {
    DWORD id = 0;
    std::string printerName;
    std::string machineName;
    std::string userName;
    std::string document;
    std::string datatype = "RAW";
    bool hasStatusText = false; // a status text, else the status word alone
    std::string statusText;
    DWORD status = 0;
    DWORD priority = 1;
    DWORD position = 0;
    DWORD totalPages = 0;
    DWORD pagesPrinted = 0;
    SYSTEMTIME submitted{};
    // This machine's own: bytes spooled so far, and bytes handed to the port in the
    // current attempt (read with GetJobRecord).
    ULONGLONG size = 0;
    ULONGLONG bytesPrinted = 0;
};

struct SpoolerDocument {
    std::string name;
    std::string outputFile;
    std::string datatype; // empty: the printer's
};

// What the service calls an open printer, server or Xcv object.
using SpoolerHandle = ULONGLONG;

// Each call answers ERROR_SUCCESS, or the error that the client function then reports.
// Calls may come from any thread.
class SpoolerService {
public:
    virtual ~SpoolerService() = default;

    virtual DWORD EnumMonitors(std::vector<SpoolerMonitor>* monitors) = 0;
    virtual DWORD EnumPorts(std::vector<std::string>* ports) = 0;
    virtual DWORD EnumPrinters(DWORD flags, std::vector<SpoolerPrinter>* printers) = 0;

    // name: a printer, "" for the server, ",XcvMonitor NAME" or ",XcvPort NAME".
    virtual DWORD OpenPrinter(const std::string& name, DWORD desiredAccess,
                              SpoolerHandle* handle) = 0;
    virtual DWORD ClosePrinter(SpoolerHandle handle) = 0;
    virtual DWORD GetPrinter(SpoolerHandle handle, SpoolerPrinter* printer) = 0;
    // A level-0 command; the status for PRINTER_CONTROL_SET_STATUS.
    virtual DWORD SetPrinter(SpoolerHandle handle, DWORD command, DWORD status) = 0;
    virtual DWORD GetJob(SpoolerHandle handle, DWORD jobId, SpoolerJob* job) = 0;
    // info: the record of a level-1 call, null for a command alone.
    virtual DWORD SetJob(SpoolerHandle handle, DWORD jobId, const SpoolerJob* info,
                         DWORD command) = 0;

    virtual DWORD AddMonitor(const SpoolerMonitor& monitor) = 0;
    virtual DWORD DeleteMonitor(const std::string& environment, const std::string& name) = 0;

    // output holds at most outputSize bytes; *needed is what the monitor wanted to give.
    virtual DWORD XcvData(SpoolerHandle handle, const std::u16string& function,
                          const std::vector<BYTE>& input, DWORD outputSize,
                          std::vector<BYTE>* output, DWORD* needed, DWORD* status) = 0;

    // Adds a printer and opens it with full access.
    virtual DWORD AddPrinter(const SpoolerPrinter& printer, SpoolerHandle* handle) = 0;
    virtual DWORD DeletePrinter(SpoolerHandle handle) = 0;
    // Of the printer's jobs in queue order, count from the position first on.
    virtual DWORD EnumJobs(SpoolerHandle handle, DWORD first, DWORD count,
                           std::vector<SpoolerJob>* jobs) = 0;
    virtual DWORD StartDocPrinter(SpoolerHandle handle, const SpoolerDocument& document,
                                  DWORD* jobId) = 0;
    virtual DWORD WritePrinter(SpoolerHandle handle, const BYTE* data, DWORD size,
                               DWORD* written) = 0;
    virtual DWORD EndDocPrinter(SpoolerHandle handle) = 0;
};

// The service this process's client functions reach from now on: a stand-in (or the
// spooler process's own service), or null for the machine's spooler process. Handles
// opened through another service are no longer valid.
void SetSpoolerService(SpoolerService* service);

// A job's whole record through a printer handle of the client functions, with what
// JOB_INFO_1A has no room for (its size, the bytes printed so far).
DWORD GetJobRecord(HANDLE printer, DWORD jobId, SpoolerJob* job);

// --- the spooler process's side ---

// Whom a call of the service is for: the client of the connection that the calling
// thread serves, else this process itself (the monitors of the spooler process).
struct SpoolerCaller {
    bool remote = false;
    uint32_t uid = 0;
    uint32_t pid = 0;
    std::string userName;
    bool administrator = false; // root or a member of the machine's administrators group
};
SpoolerCaller CurrentSpoolerCaller();

// Where the spooler process listens: run/spooler.sock of the machine.
std::string SpoolerSocketPath();

// What a client may make the service hold.
struct SpoolerClientLimits {
    DWORD frameMilliseconds = 30000; // a request, once begun, must arrive within this
    DWORD replyMilliseconds = 30000; // a reply must be taken within this
    DWORD idleMilliseconds = 60000;  // a connection without an open handle may idle so long
    size_t handles = 16;             // open handles a connection may hold
};

// Serves one client connection (a connected stream socket, not taken over: the caller
// closes it) until the client closes it, breaks a bound or shutdown() ends it: reads each
// request, calls the service on this thread for the client (CurrentSpoolerCaller tells
// whom), writes the answer. Handles the client leaves open are closed at the end.
// Times are the machine's milliseconds.
void ServeSpoolerClient(int socket, SpoolerService& service, const SpoolerClientLimits& limits);

} // namespace winhost::hosted
