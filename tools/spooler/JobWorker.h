// The worker of one printer: takes its jobs one after the other (the highest priority
// first, else in queue order) and feeds each to the printer's port through the port's
// monitor: OpenPort, StartDocPort, WritePort in blocks, EndDocPort, ClosePort. A job
// prints while it is still being spooled, the worker waiting for more data as it comes.
//
// A restart feeds the job again from its start; a cancel ends its feed; a port that
// cannot be opened, a document that cannot start and a write that fails show the job in
// error and are tried again after a pause, until they go through or the job is cancelled.
// The worker holds the spooler's lock only between calls into the monitor.
#pragma once

#include "winhost/types.h"

#include <memory>
#include <mutex>

namespace lumo::spooler {

class MonitorModule;
class PrintJob;
class PrintQueue;
class SpoolerState;

class JobWorker {
public:
    // Starts the worker of the queue on a thread of its own; it holds what it uses.
    static void Start(const std::shared_ptr<SpoolerState>& state,
                      const std::shared_ptr<PrintQueue>& queue);

private:
    enum class Outcome { Printed, Restart, Cancelled, Failed, Stopped };

    JobWorker(std::shared_ptr<SpoolerState> state, std::shared_ptr<PrintQueue> queue)
        : myState(std::move(state)), myQueue(std::move(queue)) {}
    void Run();
    // The next job to print, waited for; none when the worker is to end.
    std::shared_ptr<PrintJob> NextJob(std::unique_lock<std::mutex>& lock);
    void Print(const std::shared_ptr<PrintJob>& job);
    // One attempt: the job from its start to its end through an open port.
    Outcome Attempt(MonitorModule& monitor, const std::shared_ptr<PrintJob>& job, int data);
    Outcome Feed(MonitorModule& monitor, HANDLE port, const std::shared_ptr<PrintJob>& job,
                 int data);
    // What the job's controls say now (under the lock): go on, or why not.
    bool Interrupted(const PrintJob& job, Outcome* outcome) const;
    // Shows the job in error with the reason, and waits the pause (or until something
    // changes); false when the job is not to be tried again.
    bool Pause(const std::shared_ptr<PrintJob>& job, DWORD error, const char* what,
               Outcome* outcome);
    void WaitMachine(std::unique_lock<std::mutex>& lock, DWORD milliseconds);

    std::shared_ptr<SpoolerState> myState;
    std::shared_ptr<PrintQueue> myQueue;
};

} // namespace lumo::spooler
