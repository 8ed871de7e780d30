// A job of the spooler: its record (kept in the spool folder beside its data) and what the
// spooler shows of it. The spooler's lock guards every field; the worker of the job's
// printer reads the data through a descriptor of its own.
#pragma once

#include "JobRecord.h"
#include "winhost/spooler.h"
#include "winhost/spoolerservice.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace lumo::spooler {

class PrintJob {
public:
    explicit PrintJob(const JobRecord& record) : myRecord(record) {}
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    JobRecord& Record() { return myRecord; }
    const JobRecord& Record() const { return myRecord; }
    DWORD Id() const { return myRecord.id; }

    // The job as a client sees it, at its place in the queue (1 first).
    winhost::hosted::SpoolerJob View(DWORD position) const;
    // The status word: the spooler's own bits and those that a monitor or a user set.
    DWORD Status() const;

    // The spooler's own bits (spooling, printing, deleting, restart, printed, error ...).
    void Set(DWORD bits) { myOwn |= bits; }
    void Clear(DWORD bits) { myOwn &= ~bits; }
    bool Has(DWORD bits) const { return (myOwn & bits) != 0; }
    // What a level-1 record reports: the bits a port monitor may set, and the text.
    void Report(DWORD status, bool hasText, const std::string& text);
    // The spooler's own reason for an error (cleared again with the error).
    void Fail(DWORD bits, const std::string& text);
    void Recover();

    uint64_t Printed() const { return myPrinted; }
    void SetPrinted(uint64_t bytes) { myPrinted = bytes; }

    // The descriptor the client's data is written to while it spools (-1 otherwise).
    int WriteDescriptor() const { return myWriteFd; }
    void SetWriteDescriptor(int fd);
    void CloseWriteDescriptor();
    // The error of a write of the job's data that failed, or 0: later writes fail so too.
    DWORD WriteFailure() const { return myWriteFailure; }
    void SetWriteFailure(DWORD error) { myWriteFailure = error; }

    // Held by a writer of the job's data for its whole write (taken before the spooler's
    // lock), so that two writes never take the same place in the file.
    std::mutex writeLock;

    // The bits of a level-1 record that this spooler takes from a monitor or a user.
    static constexpr DWORD kReportedBits = JOB_STATUS_ERROR | JOB_STATUS_OFFLINE |
                                           JOB_STATUS_PAPEROUT | JOB_STATUS_PRINTING |
                                           JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION;

private:
    JobRecord myRecord;
    DWORD myOwn = 0;
    DWORD myReported = 0;
    bool myHasText = false;
    std::string myText;
    bool myFailed = false; // the text is the spooler's own
    uint64_t myPrinted = 0;
    int myWriteFd = -1;
    DWORD myWriteFailure = 0;
};

} // namespace lumo::spooler
