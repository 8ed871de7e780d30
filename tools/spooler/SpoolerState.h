// Everything the spooler service keeps: its monitors, the ports they list, the printers
// with their jobs, the handles its clients hold, the jobs that ended lately. One lock
// guards it all; it is never held across a call into a monitor, a registry write of the
// monitors' own or a file's data, so that a monitor calling the service back (from inside
// a write or an Xcv call) always gets in.
#pragma once

#include "MonitorModule.h"
#include "PrintQueue.h"
#include "SpoolFolder.h"
#include "winhost/spoolerservice.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lumo::spooler {

struct SpoolerSettings {
    DWORD startMilliseconds = 60000; // a monitor's start
    DWORD listMilliseconds = 10000;  // a monitor's listing of its ports
    DWORD retryMilliseconds = 5000;  // before a job that could not start or write tries again
    size_t blockSize = 256 * 1024;   // the data handed to WritePort at a time
    size_t maxJobs = 10000;          // queued on the whole machine
    size_t maxJobsOfUser = 500;      // queued by one ordinary user
    uint64_t maxJobBytes = 1ull << 34;
    size_t maxHandles = 4096;
    size_t keptEnded = 256; // ended jobs that GetJob still answers for
};

// Names of printers, monitors and ports compare as the platform's do: without regard to
// letter case.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct OpenHandle {
    enum class Kind { Server, Printer, Xcv } kind = Kind::Server;
    std::string printer;
    DWORD access = 0;
    winhost::hosted::SpoolerCaller caller;
    std::shared_ptr<PrintJob> document;     // between StartDocPrinter and EndDocPrinter
    std::shared_ptr<MonitorModule> monitor; // an Xcv handle's, held open
    HANDLE xcv = nullptr;
};

class SpoolerState {
public:
    explicit SpoolerState(const SpoolerSettings& settings) : settings(settings) {}

    std::mutex lock;
    const SpoolerSettings settings;
    SpoolFolder folder;
    std::map<std::string, std::shared_ptr<MonitorModule>, NoCase> monitors;
    struct Port {
        std::string name;
        std::string monitor;
    };
    std::vector<Port> ports;
    std::set<std::string, NoCase> listing; // monitors whose ports are being listed
    std::map<std::string, std::shared_ptr<PrintQueue>, NoCase> printers;
    std::map<winhost::hosted::SpoolerHandle, OpenHandle> handles;
    winhost::hosted::SpoolerHandle nextHandle = 1;
    std::deque<winhost::hosted::SpoolerJob> ended;
    DWORD lastJobId = 0;
    bool stopping = false;
    size_t workers = 0;
    std::condition_variable workersChanged;

    // --- each under the lock ---

    // The monitor that lists the port, or none.
    std::shared_ptr<MonitorModule> MonitorOfPort(const std::string& port) const;
    bool PortExists(const std::string& port) const;
    // The ports of one monitor from now on.
    void SetPorts(const std::string& monitor, const std::vector<std::string>& names);
    // A job id not in use (ids wrap before 100000, as the spool files' names do).
    DWORD NextJobId();
    size_t QueuedJobs() const;
    size_t QueuedJobsOf(uint32_t uid) const;
    // Whether a job of the monitor's ports is queued or printing, or a port of it is open.
    bool MonitorInUse(const MonitorModule& monitor) const;
    // The job leaves its queue and the spool folder, and is kept a while as ended with the
    // status given; a printer waiting for its last job to go goes with it.
    void EndJob(PrintQueue& queue, const std::shared_ptr<PrintJob>& job, DWORD endStatus);
    // A printer pending deletion whose last job went: its key and its queue go.
    void DeleteIfDone(PrintQueue& queue);
};

} // namespace lumo::spooler
