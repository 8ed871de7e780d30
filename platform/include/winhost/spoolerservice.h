// The spooler's side of the client functions of winhost/spooler.h, in plain data: the
// client functions check their arguments, keep the handles and lay out the records; the
// service behind them knows the monitors, ports, printers and jobs. Hosted only: for the
// machine's tools and tests, never the monitor's code.
//
// The machine's own service will be the spooler process, reached over its socket in
// run/; until that runs, every call answers RPC_S_SERVER_UNAVAILABLE. A test installs a
// stand-in with canned answers instead (tests/support/SpoolerStandIn.h).
#pragma once

#include "winhost/types.h"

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
};

// The service this process's client functions reach from now on: a stand-in, or null for
// the machine's own. Handles opened through another service are no longer valid.
void SetSpoolerService(SpoolerService* service);

} // namespace winhost::hosted
