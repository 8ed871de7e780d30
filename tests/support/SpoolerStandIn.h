// A spooler with canned answers for the tests of this process: while it lives, the
// spooler's client functions (winhost/spooler.h) of the process reach it instead of the
// machine's spooler service. The test says what it holds (monitors, ports, printers,
// jobs), which calls fail and how, and reads back what was asked of it.
#pragma once

#include "winhost/errors.h"
#include "winhost/spoolerservice.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::test {

class SpoolerStandIn : public winhost::hosted::SpoolerService {
public:
    using SpoolerMonitor = winhost::hosted::SpoolerMonitor;
    using SpoolerPrinter = winhost::hosted::SpoolerPrinter;
    using SpoolerJob = winhost::hosted::SpoolerJob;
    using SpoolerHandle = winhost::hosted::SpoolerHandle;
    using SpoolerDocument = winhost::hosted::SpoolerDocument;

    // Installs itself as the process's spooler; the destructor restores the machine's.
    SpoolerStandIn();
    ~SpoolerStandIn() override;
    SpoolerStandIn(const SpoolerStandIn&) = delete;
    SpoolerStandIn& operator=(const SpoolerStandIn&) = delete;

    // What it holds. Every printer's port also counts as a port unless SetPorts says
    // which ports there are.
    void SetMonitors(std::vector<SpoolerMonitor> monitors);
    void SetPorts(std::vector<std::string> ports);
    void AddPrinter(const SpoolerPrinter& printer);
    // A printer by its name and port alone.
    void AddPrinter(const std::string& name, const std::string& port);
    void AddJob(const SpoolerJob& job); // job.printerName names its printer
    // Changes a job as someone else would (a user, the printer).
    void UpdateJob(const std::string& printer, DWORD id,
                   const std::function<void(SpoolerJob&)>& change);
    // Runs the action once, after the next call of that name has been answered (and
    // before the client function has laid out its result): what changes between two
    // calls of a client. For "EnumMonitors", "EnumPorts", "EnumPrinters", "GetJob",
    // "SetJob" and "SetPrinter".
    void AfterNext(const std::string& call, std::function<void()> action);

    // Failures: every call (a stopped spooler: RPC_S_SERVER_UNAVAILABLE, or 50), one kind
    // of call by its name ("EnumMonitors", "EnumPorts", "EnumPrinters", "OpenPrinter",
    // "ClosePrinter", "GetPrinter", "SetPrinter", "GetJob", "SetJob", "AddMonitor",
    // "DeleteMonitor", "XcvData"), or opens that ask for any of the rights given.
    void Stop(DWORD error = RPC_S_SERVER_UNAVAILABLE);
    void Refuse(const std::string& call, DWORD error);
    void DenyAccess(DWORD rights);

    // What was asked and what came of it.
    std::vector<std::string> Calls() const; // "OpenPrinter 'P1' 0xf000c", "SetJob 'P1' 7 6" ...
    size_t OpenHandles() const;             // opened and not closed yet
    SpoolerPrinter Printer(const std::string& name) const;
    SpoolerJob Job(const std::string& printer, DWORD id) const;
    std::vector<SpoolerMonitor> Monitors() const;
    std::string JobData(DWORD id) const; // what WritePrinter gave the job

    DWORD EnumMonitors(std::vector<SpoolerMonitor>* monitors) override;
    DWORD EnumPorts(std::vector<std::string>* ports) override;
    DWORD EnumPrinters(DWORD flags, std::vector<SpoolerPrinter>* printers) override;
    DWORD OpenPrinter(const std::string& name, DWORD desiredAccess, SpoolerHandle* handle) override;
    DWORD ClosePrinter(SpoolerHandle handle) override;
    DWORD GetPrinter(SpoolerHandle handle, SpoolerPrinter* printer) override;
    DWORD SetPrinter(SpoolerHandle handle, DWORD command, DWORD status) override;
    DWORD GetJob(SpoolerHandle handle, DWORD jobId, SpoolerJob* job) override;
    DWORD SetJob(SpoolerHandle handle, DWORD jobId, const SpoolerJob* info, DWORD command) override;
    DWORD AddMonitor(const SpoolerMonitor& monitor) override;
    DWORD DeleteMonitor(const std::string& environment, const std::string& name) override;
    DWORD XcvData(SpoolerHandle handle, const std::u16string& function,
                  const std::vector<BYTE>& input, DWORD outputSize, std::vector<BYTE>* output,
                  DWORD* needed, DWORD* status) override;
    DWORD AddPrinter(const SpoolerPrinter& printer, SpoolerHandle* handle) override;
    DWORD DeletePrinter(SpoolerHandle handle) override;
    DWORD EnumJobs(SpoolerHandle handle, DWORD first, DWORD count,
                   std::vector<SpoolerJob>* jobs) override;
    DWORD StartDocPrinter(SpoolerHandle handle, const SpoolerDocument& document,
                          DWORD* jobId) override;
    DWORD WritePrinter(SpoolerHandle handle, const BYTE* data, DWORD size, DWORD* written) override;
    DWORD EndDocPrinter(SpoolerHandle handle) override;

private:
    // The result, after the action AfterNext gave for the call (run outside the lock).
    DWORD AfterCall(const std::string& call, DWORD result);
    // The failure of a call, or ERROR_SUCCESS; records the call. Under the lock.
    DWORD Enter(const std::string& call, const std::string& detail);
    SpoolerPrinter* FindPrinter(const std::string& name);
    // The job a handle spools, or null. Under the lock.
    SpoolerJob* Spooled(SpoolerHandle handle);
    // The printer name behind a handle (the server: ""), or null.
    const std::string* Opened(SpoolerHandle handle) const;

    mutable std::mutex myLock;
    std::vector<SpoolerMonitor> myMonitors;
    bool myPortsGiven = false;
    std::vector<std::string> myPorts;
    std::vector<SpoolerPrinter> myPrinters;
    std::vector<SpoolerJob> myJobs;
    DWORD myStopped = ERROR_SUCCESS;
    std::map<std::string, DWORD> myRefusals;
    DWORD myDeniedRights = 0;
    std::vector<std::string> myCalls;
    std::map<SpoolerHandle, std::string> myHandles;
    SpoolerHandle myNextHandle = 1;
    std::map<std::string, std::function<void()>> myActions;
    std::map<SpoolerHandle, DWORD> myDocuments; // the job each handle spools
    std::map<DWORD, std::string> myData;
    DWORD myNextJob = 1;
};

} // namespace lumo::test
