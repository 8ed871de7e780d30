#include "SpoolerState.h"

#include "SpoolerRegistry.h"
#include "winhost/spooler.h"
#include "winhost/text.h"

namespace lumo::spooler {

bool NoCase::operator()(const std::string& a, const std::string& b) const {
    return winhost::AnsiCompareNoCase(a, b) < 0;
}

std::shared_ptr<MonitorModule> SpoolerState::MonitorOfPort(const std::string& port) const {
    for (const Port& p : ports)
        if (winhost::AnsiEqualNoCase(p.name, port)) {
            auto it = monitors.find(p.monitor);
            return it == monitors.end() ? nullptr : it->second;
        }
    return nullptr;
}

bool SpoolerState::PortExists(const std::string& port) const {
    for (const Port& p : ports)
        if (winhost::AnsiEqualNoCase(p.name, port))
            return true;
    return false;
}

void SpoolerState::SetPorts(const std::string& monitor, const std::vector<std::string>& names) {
    std::vector<Port> kept;
    for (const Port& p : ports)
        if (!winhost::AnsiEqualNoCase(p.monitor, monitor))
            kept.push_back(p);
    for (const std::string& name : names) {
        bool taken = false;
        for (const Port& p : kept)
            taken = taken || winhost::AnsiEqualNoCase(p.name, name);
        // A name another monitor lists already stays that monitor's.
        if (!taken && !name.empty())
            kept.push_back({name, monitor});
    }
    ports.swap(kept);
}

DWORD SpoolerState::NextJobId() {
    for (int tries = 0; tries < 100000; ++tries) {
        lastJobId = lastJobId >= 99999 ? 1 : lastJobId + 1;
        bool used = false;
        for (const auto& [name, queue] : printers)
            used = used || queue->Find(lastJobId) != nullptr;
        if (!used)
            return lastJobId;
    }
    return 0;
}

size_t SpoolerState::QueuedJobs() const {
    size_t n = 0;
    for (const auto& [name, queue] : printers)
        n += queue->Jobs().size();
    return n;
}

size_t SpoolerState::QueuedJobsOf(uint32_t uid) const {
    size_t n = 0;
    for (const auto& [name, queue] : printers)
        for (const auto& job : queue->Jobs())
            n += job->Record().uid == uid ? 1 : 0;
    return n;
}

bool SpoolerState::MonitorInUse(const MonitorModule& monitor) const {
    if (monitor.InUse())
        return true;
    for (const auto& [name, queue] : printers) {
        auto owner = MonitorOfPort(queue->Printer().portName);
        if (owner.get() == &monitor && !queue->Jobs().empty())
            return true;
    }
    for (const auto& [id, handle] : handles)
        if (handle.monitor.get() == &monitor)
            return true;
    return false;
}

void SpoolerState::EndJob(PrintQueue& queue, const std::shared_ptr<PrintJob>& job,
                          DWORD endStatus) {
    job->Clear(JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING);
    job->Set(endStatus | JOB_STATUS_DELETED);
    ended.push_back(job->View(0));
    while (ended.size() > settings.keptEnded)
        ended.pop_front();
    job->CloseWriteDescriptor();
    folder.Remove(job->Id());
    queue.Remove(*job);
    queue.changed.notify_all();
    DeleteIfDone(queue);
}

void SpoolerState::DeleteIfDone(PrintQueue& queue) {
    if (!queue.pendingDeletion || !queue.Jobs().empty())
        return;
    std::string name = queue.Name();
    SpoolerRegistry::DeleteTree(std::string(SpoolerRegistry::kPrinters) + "\\" + name);
    queue.stopping = true;
    queue.changed.notify_all();
    printers.erase(name); // the caller holds the queue still
}

} // namespace lumo::spooler
