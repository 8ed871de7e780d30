#include "net/RawPortStatus.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "net/RawPort.h"
#include "printers/Spooler.h"
#include "winhost/handle.h"
#include "winhost/spooler.h"
#include "winhost/sync.h"

namespace PmDll::Net {

using Pm::Spooler;
using Zorvik::Threads::ElapsedSeconds;
using Zorvik::Threads::NowSeconds;
using Zorvik::Util::BlockTrace;

RawPortStatus::RawPortStatus(RawPort& anOwner, const std::string& aPrinterName, DWORD aJobId)
    : myWakeEvent(winhost::CreateEventA(nullptr, TRUE, FALSE, nullptr)), myOwner(anOwner),
      myLastActivity(NowSeconds()), myPrinterName(aPrinterName), myJobId(aJobId) {}

RawPortStatus::~RawPortStatus() {
    if (myWakeEvent)
        winhost::CloseHandle(myWakeEvent);
}

int RawPortStatus::Run(int) {
    BlockTrace trace("RawPortStatus::Run");
    try {
        myLastActivity = NowSeconds();
        SetStatusPrinting();
        while (myRunning) {
            int64_t silent = ElapsedSeconds(myLastActivity);
            if (!myInError && silent > kStallSeconds)
                SetStatusError();
            else if (myInError && silent < kStallSeconds)
                SetStatusPrinting();
            if (Spooler::IsJobCancelled(myPrinterName, myJobId)) {
                trace.Write_T("Print job Canceled");
                Spooler::DeleteJob(myPrinterName, myJobId);
                // Only this job's connection: the port may be on to nothing else while
                // this thread lives, but the job says which connection is meant.
                myOwner.Cancel(myJobId);
                break;
            }
            if (winhost::WaitForSingleObject(myWakeEvent, kPollMilliSeconds) ==
                winhost::WAIT_OBJECT_0)
                winhost::ResetEvent(myWakeEvent);
        }
    } catch (...) {
        trace.Write_E("Unhandled error");
    }
    return 0;
}

void RawPortStatus::Stop() {
    myRunning = false;
    if (myWakeEvent)
        winhost::SetEvent(myWakeEvent);
}

void RawPortStatus::Touch() {
    myLastActivity = NowSeconds();
    if (myInError && myWakeEvent)
        winhost::SetEvent(myWakeEvent);
}

void RawPortStatus::SetStatusError() {
    BlockTrace trace("RawPortStatus::SetStatusError");
    trace.Write_T("Error status");
    Spooler::SetJobStatus(myPrinterName, myJobId, JOB_STATUS_ERROR);
    Spooler::SetPrinterStatus(myPrinterName, PRINTER_STATUS_USER_INTERVENTION);
    myInError = true;
}

void RawPortStatus::SetStatusPrinting() {
    BlockTrace trace("RawPortStatus::SetStatusPrinting");
    ClearStatus();
    trace.Write_T("Printing status");
    Spooler::SetJobStatus(myPrinterName, myJobId, JOB_STATUS_PRINTING);
    Spooler::SetPrinterStatus(myPrinterName, PRINTER_STATUS_PRINTING);
    myInError = false;
}

void RawPortStatus::ClearStatus() {
    BlockTrace trace("RawPortStatus::ClearStatus");
    trace.Write_T("Clear status");
    Spooler::SetJobStatus(myPrinterName, myJobId, 0);
    Spooler::SetPrinterStatus(myPrinterName, 0);
}

void RawPortStatus::SetDone() {
    BlockTrace trace("RawPortStatus::SetDone");
    ClearStatus();
    trace.Write_T("Clear SetDone");
    Spooler::SetJobSentToPrinter(myPrinterName, myJobId);
}

void RawPortStatus::RestartJob() {
    BlockTrace trace("RawPortStatus::RestartJob");
    ClearStatus();
    trace.Write_T("Clear RestartJob");
    Spooler::RestartJob(myPrinterName, myJobId);
}

} // namespace PmDll::Net
