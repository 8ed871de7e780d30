// The companion of a raw job: while the job's data goes to the printer this thread keeps
// the spooler's job and printer status up to date (printing while data flows, error with
// user intervention when nothing could be sent for more than 45 seconds) and aborts the
// connection when the job is cancelled in the spooler.
//
// It is made by RawPort::StartDoc and ended by the port (EndDoc, Close), which waits for
// it to end before it goes on: the thread never acts on a later job or on a port that is
// gone. Touch and Stop reach it through atomic flags and its wake event only.
#pragma once

#include "foundation/Thread.h"
#include "winhost/types.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace PmDll::Net {

class RawPort;

class RawPortStatus : public Zorvik::Threads::Thread {
public:
    RawPortStatus(RawPort& anOwner, const std::string& aPrinterName, DWORD aJobId);
    ~RawPortStatus() override;

    int Run(int aParameter) override;
    // Ends the loop soon: clears the running flag and sets the wake event.
    void Stop();
    // Data went out now; a job shown in error switches back to printing at once.
    void Touch();

    void SetStatusError();
    void SetStatusPrinting();
    void ClearStatus();
    // The job went to the printer whole.
    void SetDone();
    void RestartJob();

    DWORD GetJobId() const { return myJobId; }

    // The silence after which the job is shown in error (seconds of the machine's clock).
    static constexpr int64_t kStallSeconds = 45;
    // How often the spooler is asked whether the job was cancelled (ms).
    static constexpr DWORD kPollMilliSeconds = 5000;

private:
    HANDLE myWakeEvent;
    RawPort& myOwner;
    std::atomic<bool> myRunning{true};
    std::atomic<int64_t> myLastActivity;
    std::atomic<bool> myInError{false};
    const std::string myPrinterName;
    const DWORD myJobId;
};

} // namespace PmDll::Net
