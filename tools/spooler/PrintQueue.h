// One printer of the spooler: its record as the registry keeps it, its jobs in queue
// order, and the worker that prints them one after the other. The spooler's lock guards
// every field; the worker waits on the queue's condition with that lock.
#pragma once

#include "PrintJob.h"
#include "winhost/spoolerservice.h"

#include <condition_variable>
#include <memory>
#include <vector>

namespace lumo::spooler {

class PrintQueue {
public:
    explicit PrintQueue(const winhost::hosted::SpoolerPrinter& printer) : myPrinter(printer) {}

    winhost::hosted::SpoolerPrinter& Printer() { return myPrinter; }
    const std::string& Name() const { return myPrinter.name; }
    // The printer's record as a client sees it (status and job count as they are now).
    winhost::hosted::SpoolerPrinter View() const;

    std::vector<std::shared_ptr<PrintJob>>& Jobs() { return myJobs; }
    std::shared_ptr<PrintJob> Find(DWORD id) const;
    DWORD PositionOf(const PrintJob& job) const;
    // Moves the job to the position (1 first; beyond the end: last).
    void MoveTo(const std::shared_ptr<PrintJob>& job, DWORD position);
    void Remove(const PrintJob& job);

    bool paused = false;
    bool pendingDeletion = false;
    bool stopping = false; // its worker is to end
    bool workerRunning = false;
    DWORD setStatus = 0; // PRINTER_CONTROL_SET_STATUS's value
    std::condition_variable changed;

private:
    winhost::hosted::SpoolerPrinter myPrinter;
    std::vector<std::shared_ptr<PrintJob>> myJobs;
};

} // namespace lumo::spooler
