#include "JobWorker.h"

#include "MonitorModule.h"
#include "PrintJob.h"
#include "PrintQueue.h"
#include "SpoolerState.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/spooler.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumo::spooler {
namespace {

// The system's text for an error, for the job's status text.
std::string Reason(DWORD error) {
    std::string text(winhost::SystemMessage(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "Error " + std::to_string(error) : text;
}

} // namespace

void JobWorker::Start(const std::shared_ptr<SpoolerState>& state,
                      const std::shared_ptr<PrintQueue>& queue) {
    // Under the caller's lock: counted before the thread runs, so that a stop waits for it.
    ++state->workers;
    queue->workerRunning = true;
    try {
        std::thread([worker = JobWorker(state, queue)]() mutable { worker.Run(); }).detach();
    } catch (const std::system_error&) {
        --state->workers;
        queue->workerRunning = false;
    }
}

void JobWorker::Run() {
    for (;;) {
        std::shared_ptr<PrintJob> job;
        {
            std::unique_lock lock(myState->lock);
            job = NextJob(lock);
        }
        if (!job)
            break;
        Print(job);
    }
    std::lock_guard lock(myState->lock);
    myQueue->workerRunning = false;
    --myState->workers;
    myState->workersChanged.notify_all();
}

std::shared_ptr<PrintJob> JobWorker::NextJob(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (myQueue->stopping || myState->stopping)
            return nullptr;
        std::shared_ptr<PrintJob> best;
        // A copy: ending a job changes the queue.
        std::vector<std::shared_ptr<PrintJob>> jobs = myQueue->Jobs();
        for (const auto& job : jobs) {
            // A job cancelled while nobody printed it goes once its client has let go.
            if (job->Has(JOB_STATUS_DELETING)) {
                if (!job->Has(JOB_STATUS_SPOOLING))
                    myState->EndJob(*myQueue, job, JOB_STATUS_DELETING);
                continue;
            }
            if (myQueue->paused || job->Has(JOB_STATUS_PAUSED))
                continue;
            if (!best || job->Record().priority > best->Record().priority)
                best = job;
        }
        if (best)
            return best;
        if (myQueue->stopping)
            return nullptr;
        myQueue->changed.wait(lock);
    }
}

bool JobWorker::Interrupted(const PrintJob& job, Outcome* outcome) const {
    if (myState->stopping || myQueue->stopping) {
        *outcome = Outcome::Stopped;
        return true;
    }
    if (job.Has(JOB_STATUS_DELETING)) {
        *outcome = Outcome::Cancelled;
        return true;
    }
    if (job.Has(JOB_STATUS_RESTART)) {
        *outcome = Outcome::Restart;
        return true;
    }
    return false;
}

void JobWorker::WaitMachine(std::unique_lock<std::mutex>& lock, DWORD milliseconds) {
    auto until =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(milliseconds / winhost::GetTimeScale()));
    myQueue->changed.wait_until(lock, until);
}

bool JobWorker::Pause(const std::shared_ptr<PrintJob>& job, DWORD error, const char* what,
                      Outcome* outcome) {
    std::unique_lock lock(myState->lock);
    if (Interrupted(*job, outcome))
        return false;
    job->Fail(JOB_STATUS_ERROR | (error == ERROR_UNKNOWN_PORT ? JOB_STATUS_BLOCKED_DEVQ : 0),
              std::string(what) + ": " + Reason(error));
    // The whole pause, unless the job is cancelled or restarted meanwhile (data coming in
    // does not shorten it: a failing port is not tried at every write of the client).
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double, std::milli>(myState->settings.retryMilliseconds /
                                                               winhost::GetTimeScale()));
    myQueue->changed.wait_until(lock, until, [&] {
        Outcome ignored;
        return Interrupted(*job, &ignored);
    });
    return !Interrupted(*job, outcome);
}

void JobWorker::Print(const std::shared_ptr<PrintJob>& job) {
    int data = -1;
    int restarts = 0;
    Outcome outcome = Outcome::Stopped;
    for (;;) {
        std::shared_ptr<MonitorModule> monitor;
        {
            std::unique_lock lock(myState->lock);
            // A restart asked for before the job began, or by the last attempt, is this one.
            job->Clear(JOB_STATUS_RESTART);
            if (Interrupted(*job, &outcome))
                break;
            // Restarts one after the other (a printer that breaks every connection) wait.
            if (restarts > 1)
                WaitMachine(lock, myState->settings.retryMilliseconds);
            if (Interrupted(*job, &outcome) && outcome != Outcome::Restart)
                break;
            job->Clear(JOB_STATUS_RESTART);
            monitor = myState->MonitorOfPort(myQueue->Printer().portName);
            if (monitor) {
                job->Set(JOB_STATUS_PRINTING);
                job->SetPrinted(0);
            }
        }
        if (!monitor) {
            if (!Pause(job, ERROR_UNKNOWN_PORT, "Port", &outcome) && outcome != Outcome::Restart)
                break;
            continue;
        }
        MonitorHold hold(monitor);
        if (data < 0 && (data = myState->folder.OpenData(job->Id())) < 0) {
            std::lock_guard lock(myState->lock);
            job->Fail(JOB_STATUS_ERROR, "The spool file is gone");
            outcome = Outcome::Failed;
            break;
        }
        outcome = Attempt(*monitor, job, data);
        if (outcome != Outcome::Restart)
            break;
        ++restarts;
    }
    if (data >= 0)
        close(data);
    std::lock_guard lock(myState->lock);
    job->Clear(JOB_STATUS_PRINTING);
    switch (outcome) {
    case Outcome::Printed:
        myState->EndJob(*myQueue, job, JOB_STATUS_PRINTED);
        break;
    case Outcome::Cancelled:
        // A job cancelled while its client still spools it goes when the client lets go.
        if (!job->Has(JOB_STATUS_SPOOLING))
            myState->EndJob(*myQueue, job, JOB_STATUS_DELETING);
        break;
    case Outcome::Failed:
        myState->EndJob(*myQueue, job, JOB_STATUS_ERROR);
        break;
    case Outcome::Stopped:
    case Outcome::Restart:
        break; // the job stays in the spool folder for the next start
    }
}

JobWorker::Outcome JobWorker::Attempt(MonitorModule& monitor, const std::shared_ptr<PrintJob>& job,
                                      int data) {
    std::string port, printer, document, datatype;
    {
        std::lock_guard lock(myState->lock);
        port = myQueue->Printer().portName;
        printer = myQueue->Name();
        document = job->Record().document;
        datatype = job->Record().datatype;
    }
    Outcome outcome = Outcome::Restart;
    HANDLE handle = nullptr;
    if (DWORD e = monitor.OpenPort(port, &handle)) {
        if (!Pause(job, e, "OpenPort", &outcome))
            return outcome;
        return Outcome::Restart;
    }
    if (DWORD e = monitor.StartDocPort(handle, printer, job->Id(), document, datatype)) {
        monitor.ClosePort(handle);
        if (!Pause(job, e, "StartDocPort", &outcome))
            return outcome;
        return Outcome::Restart;
    }
    {
        std::lock_guard lock(myState->lock);
        job->Recover();
    }
    outcome = Feed(monitor, handle, job, data);
    monitor.EndDocPort(handle);
    monitor.ClosePort(handle);
    // A monitor that finds at the end that the printer did not take the whole job (a raw
    // printer that reset instead of closing) asks for a restart from inside EndDocPort.
    std::lock_guard lock(myState->lock);
    if (outcome == Outcome::Printed && job->Has(JOB_STATUS_RESTART))
        return Outcome::Restart;
    return outcome;
}

JobWorker::Outcome JobWorker::Feed(MonitorModule& monitor, HANDLE port,
                                   const std::shared_ptr<PrintJob>& job, int data) {
    std::vector<BYTE> block(myState->settings.blockSize);
    uint64_t offset = 0;
    for (;;) {
        uint64_t available = 0;
        {
            std::unique_lock lock(myState->lock);
            Outcome outcome;
            for (;;) {
                if (Interrupted(*job, &outcome))
                    return outcome;
                if (!job->Has(JOB_STATUS_PAUSED)) {
                    if (job->Record().size > offset)
                        break;
                    if (job->Record().complete)
                        return Outcome::Printed;
                }
                myQueue->changed.wait(lock);
            }
            available = job->Record().size - offset;
        }
        size_t size = static_cast<size_t>(std::min<uint64_t>(available, block.size()));
        if (!SpoolFolder::ReadAt(data, block.data(), size, offset)) {
            std::lock_guard lock(myState->lock);
            job->Fail(JOB_STATUS_ERROR, "The spool file is damaged");
            return Outcome::Failed;
        }
        size_t done = 0;
        while (done < size) {
            DWORD written = 0;
            DWORD e = monitor.WritePort(port, block.data() + done, static_cast<DWORD>(size - done),
                                        &written);
            if (e == ERROR_SUCCESS && written > 0) {
                done += std::min<size_t>(written, size - done);
                std::lock_guard lock(myState->lock);
                job->SetPrinted(offset + done);
                job->Recover();
                continue;
            }
            Outcome outcome;
            if (!Pause(job, e ? e : ERROR_WRITE_FAULT, "WritePort", &outcome))
                return outcome;
        }
        offset += size;
    }
}

} // namespace lumo::spooler
