#include "PrintJob.h"

#include "winhost/clock.h"
#include "winhost/spooler.h"

#include <unistd.h>

namespace lumo::spooler {

PrintJob::~PrintJob() {
    CloseWriteDescriptor();
}

DWORD PrintJob::Status() const {
    return myOwn | myReported;
}

winhost::hosted::SpoolerJob PrintJob::View(DWORD position) const {
    winhost::hosted::SpoolerJob j;
    j.id = myRecord.id;
    j.printerName = myRecord.printer;
    j.machineName = myRecord.machine;
    j.userName = myRecord.user;
    j.document = myRecord.document;
    j.datatype = myRecord.datatype;
    j.hasStatusText = myHasText;
    j.statusText = myText;
    j.status = Status();
    j.priority = myRecord.priority;
    j.position = position;
    winhost::LocalTimeFromSeconds(myRecord.submitted, &j.submitted);
    j.size = myRecord.size;
    j.bytesPrinted = myPrinted;
    return j;
}

void PrintJob::Report(DWORD status, bool hasText, const std::string& text) {
    myReported = status & kReportedBits;
    myHasText = hasText;
    myText = text;
    myFailed = false;
}

void PrintJob::Fail(DWORD bits, const std::string& text) {
    myOwn |= bits;
    myHasText = true;
    myText = text;
    myFailed = true;
}

void PrintJob::Recover() {
    myOwn &= ~(JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ);
    if (myFailed) {
        myHasText = false;
        myText.clear();
        myFailed = false;
    }
}

void PrintJob::SetWriteDescriptor(int fd) {
    CloseWriteDescriptor();
    myWriteFd = fd;
}

void PrintJob::CloseWriteDescriptor() {
    if (myWriteFd >= 0)
        close(myWriteFd);
    myWriteFd = -1;
}

} // namespace lumo::spooler
