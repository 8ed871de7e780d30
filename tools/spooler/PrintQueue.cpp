#include "PrintQueue.h"

#include "winhost/spooler.h"

#include <algorithm>

namespace lumo::spooler {

winhost::hosted::SpoolerPrinter PrintQueue::View() const {
    winhost::hosted::SpoolerPrinter p = myPrinter;
    p.status = setStatus | (paused ? PRINTER_STATUS_PAUSED : 0) |
               (pendingDeletion ? PRINTER_STATUS_PENDING_DELETION : 0);
    p.jobs = static_cast<DWORD>(myJobs.size());
    return p;
}

std::shared_ptr<PrintJob> PrintQueue::Find(DWORD id) const {
    for (const auto& job : myJobs)
        if (job->Id() == id)
            return job;
    return nullptr;
}

DWORD PrintQueue::PositionOf(const PrintJob& job) const {
    for (size_t i = 0; i < myJobs.size(); ++i)
        if (myJobs[i].get() == &job)
            return static_cast<DWORD>(i + 1);
    return 0;
}

void PrintQueue::MoveTo(const std::shared_ptr<PrintJob>& job, DWORD position) {
    Remove(*job);
    size_t at = std::min<size_t>(position > 0 ? position - 1 : 0, myJobs.size());
    myJobs.insert(myJobs.begin() + static_cast<std::ptrdiff_t>(at), job);
}

void PrintQueue::Remove(const PrintJob& job) {
    myJobs.erase(
        std::remove_if(myJobs.begin(), myJobs.end(),
                       [&](const std::shared_ptr<PrintJob>& j) { return j.get() == &job; }),
        myJobs.end());
}

} // namespace lumo::spooler
