// The client functions' way to the machine's spooler process: a connection to its socket
// in run/ for each call that needs no handle, and one for each open handle, kept until it
// is closed (the service closes what a client leaves open when its connection ends). A
// socket made by anyone but root or the machine's owner is not trusted. While no spooler
// listens every call answers RPC_S_SERVER_UNAVAILABLE; a connection that breaks during a
// call answers RPC_S_CALL_FAILED.
#pragma once

#include "host/spooler/SpoolerWire.h"
#include "winhost/forksafe.h"
#include "winhost/spoolerservice.h"

#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace winhost::host {

class RemoteSpooler : public hosted::SpoolerService {
public:
    ~RemoteSpooler() override;

    DWORD EnumMonitors(std::vector<hosted::SpoolerMonitor>* monitors) override;
    DWORD EnumPorts(std::vector<std::string>* ports) override;
    DWORD EnumPrinters(DWORD flags, std::vector<hosted::SpoolerPrinter>* printers) override;
    DWORD OpenPrinter(const std::string& name, DWORD desiredAccess,
                      hosted::SpoolerHandle* handle) override;
    DWORD ClosePrinter(hosted::SpoolerHandle handle) override;
    DWORD GetPrinter(hosted::SpoolerHandle handle, hosted::SpoolerPrinter* printer) override;
    DWORD SetPrinter(hosted::SpoolerHandle handle, DWORD command, DWORD status) override;
    DWORD GetJob(hosted::SpoolerHandle handle, DWORD jobId, hosted::SpoolerJob* job) override;
    DWORD SetJob(hosted::SpoolerHandle handle, DWORD jobId, const hosted::SpoolerJob* info,
                 DWORD command) override;
    DWORD AddMonitor(const hosted::SpoolerMonitor& monitor) override;
    DWORD DeleteMonitor(const std::string& environment, const std::string& name) override;
    DWORD XcvData(hosted::SpoolerHandle handle, const std::u16string& function,
                  const std::vector<BYTE>& input, DWORD outputSize, std::vector<BYTE>* output,
                  DWORD* needed, DWORD* status) override;
    DWORD AddPrinter(const hosted::SpoolerPrinter& printer, hosted::SpoolerHandle* handle) override;
    DWORD DeletePrinter(hosted::SpoolerHandle handle) override;
    DWORD EnumJobs(hosted::SpoolerHandle handle, DWORD first, DWORD count,
                   std::vector<hosted::SpoolerJob>* jobs) override;
    DWORD StartDocPrinter(hosted::SpoolerHandle handle, const hosted::SpoolerDocument& document,
                          DWORD* jobId) override;
    DWORD WritePrinter(hosted::SpoolerHandle handle, const BYTE* data, DWORD size,
                       DWORD* written) override;
    DWORD EndDocPrinter(hosted::SpoolerHandle handle) override;

    // Closes every connection of an open handle (the handles are no longer reached).
    void DropAll();

private:
    // The connection of one open handle.
    struct Link {
        int socket = -1;
        pid_t owner = 0; // a forked child does not share its parent's connections
        hosted::SpoolerHandle remote = 0;
        std::mutex callLock;
        ~Link();
    };

    // A request on a connection of its own, closed again; the answer's body in *answer.
    DWORD CallOnce(const WireWriter& request, std::string* answer);
    // A request that opens a handle: its connection is kept for the handle.
    DWORD CallOpening(const WireWriter& request, hosted::SpoolerHandle* handle);
    // A request on a handle's connection: the call and the service's handle, then what
    // arguments writes.
    template <class Arguments>
    DWORD CallOnHandle(hosted::SpoolerHandle handle, spoolerwire::Call call, Arguments arguments,
                       std::string* answer);
    std::shared_ptr<Link> Find(hosted::SpoolerHandle handle);

    ForkSafeMutex myLock;
    std::map<hosted::SpoolerHandle, std::shared_ptr<Link>> myLinks;
    hosted::SpoolerHandle myNext = 1;
};

} // namespace winhost::host
