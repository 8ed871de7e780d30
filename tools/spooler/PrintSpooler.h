// The machine's print spooler: the service behind the spooler's client functions. It runs
// the monitors registered under the monitors key, keeps the printers in the registry as
// the platform does, spools each job to the spool folder and prints it through its
// printer's port while it spools, and answers its clients with the platform's access
// rules: administration (monitors, printers, Xcv channels opened for administration,
// printer commands, other users' jobs) only for administrators.
//
// Its own monitors call it back on any thread, also from inside a call it made into them
// (a port listing from inside an Xcv call, a job's status from inside a write): no lock
// of the service is held across a call into a monitor.
#pragma once

#include "SpoolerState.h"
#include "winhost/spoolerservice.h"

#include <memory>
#include <string>
#include <vector>

namespace lumo::spooler {

class PrintSpooler : public winhost::hosted::SpoolerService {
public:
    explicit PrintSpooler(const SpoolerSettings& settings = {});
    ~PrintSpooler() override;
    PrintSpooler(const PrintSpooler&) = delete;
    PrintSpooler& operator=(const PrintSpooler&) = delete;

    // Starts the registered monitors, learns their ports, loads the printers and takes the
    // jobs that were spooled whole back into their queues; false with the reason when the
    // spool folder cannot be had.
    bool Start(std::string* error);
    // Ends the printers' workers (waiting a bounded time for each stuck in a monitor);
    // queued jobs stay in the spool folder for the next start.
    void Stop();

    DWORD EnumMonitors(std::vector<winhost::hosted::SpoolerMonitor>* monitors) override;
    DWORD EnumPorts(std::vector<std::string>* ports) override;
    DWORD EnumPrinters(DWORD flags,
                       std::vector<winhost::hosted::SpoolerPrinter>* printers) override;
    DWORD OpenPrinter(const std::string& name, DWORD desiredAccess,
                      winhost::hosted::SpoolerHandle* handle) override;
    DWORD ClosePrinter(winhost::hosted::SpoolerHandle handle) override;
    DWORD GetPrinter(winhost::hosted::SpoolerHandle handle,
                     winhost::hosted::SpoolerPrinter* printer) override;
    DWORD SetPrinter(winhost::hosted::SpoolerHandle handle, DWORD command, DWORD status) override;
    DWORD GetJob(winhost::hosted::SpoolerHandle handle, DWORD jobId,
                 winhost::hosted::SpoolerJob* job) override;
    DWORD SetJob(winhost::hosted::SpoolerHandle handle, DWORD jobId,
                 const winhost::hosted::SpoolerJob* info, DWORD command) override;
    DWORD AddMonitor(const winhost::hosted::SpoolerMonitor& monitor) override;
    DWORD DeleteMonitor(const std::string& environment, const std::string& name) override;
    DWORD XcvData(winhost::hosted::SpoolerHandle handle, const std::u16string& function,
                  const std::vector<BYTE>& input, DWORD outputSize, std::vector<BYTE>* output,
                  DWORD* needed, DWORD* status) override;
    DWORD AddPrinter(const winhost::hosted::SpoolerPrinter& printer,
                     winhost::hosted::SpoolerHandle* handle) override;
    DWORD DeletePrinter(winhost::hosted::SpoolerHandle handle) override;
    DWORD EnumJobs(winhost::hosted::SpoolerHandle handle, DWORD first, DWORD count,
                   std::vector<winhost::hosted::SpoolerJob>* jobs) override;
    DWORD StartDocPrinter(winhost::hosted::SpoolerHandle handle,
                          const winhost::hosted::SpoolerDocument& document, DWORD* jobId) override;
    DWORD WritePrinter(winhost::hosted::SpoolerHandle handle, const BYTE* data, DWORD size,
                       DWORD* written) override;
    DWORD EndDocPrinter(winhost::hosted::SpoolerHandle handle) override;

    // The spool folder's path (for the service's own report).
    std::string SpoolPath() const;

private:
    void StartMonitors();
    void LoadPrinters();
    void RecoverJobs();
    // Asks each monitor for its ports, each for at most the listing's time; a monitor that
    // does not answer in time keeps the ports it had (its answer counts when it comes).
    void RefreshPorts(const std::vector<std::shared_ptr<MonitorModule>>& monitors);
    std::vector<std::shared_ptr<MonitorModule>> AllMonitors();
    // The handle of a printer with its queue, under the lock; or why not.
    struct OpenPrinterHandle {
        OpenHandle* handle;
        std::shared_ptr<PrintQueue> queue;
        DWORD error;
    };
    OpenPrinterHandle PrinterHandle(winhost::hosted::SpoolerHandle handle);
    winhost::hosted::SpoolerHandle AddHandle(OpenHandle handle);
    // The job a printer handle spools (which it lets go of when the document ends).
    DWORD Document(winhost::hosted::SpoolerHandle handle, bool ending,
                   std::shared_ptr<PrintJob>* job);

    std::shared_ptr<SpoolerState> myState;
};

} // namespace lumo::spooler
