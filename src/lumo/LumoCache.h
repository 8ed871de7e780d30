// The last answer the printer gave to each command, with its age and the packet it came
// in, and a few bytes of printer state taken from the status answers: the union of the
// changed-status flags, the last status byte and auxiliary status byte, and a pending
// printer error. The request handler serves the language monitor from it; a request that
// waits for the printer's answer waits here.
//
// The list has a lock of its own, taken for every list operation and never while waiting.
// The state bytes are read and written under the printer's monitor only.
#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/ThreadCondition.h"
#include "lumo/LumoRecord.h"
#include "lumo/RspCache.h"
#include "net/Buffer.h"
#include "winhost/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace PmDll::Net::Lumo {

class LumoCache {
public:
    // The printer's condition (bound to the printer's monitor), which stays its owner's.
    explicit LumoCache(Zorvik::Threads::ThreadCondition& aCondition);
    virtual ~LumoCache() = default;
    LumoCache(const LumoCache&) = delete;
    LumoCache& operator=(const LumoCache&) = delete;

    // Stores the answer in place of the entry of the same command (or as a new one), and
    // wakes the request that waits for it.
    void UpdateCmdRsp(const LumoRecord& anAnswer, int aPacketIndex, int64_t aTime,
                      const char* aTimeText);
    // Called with the printer's monitor held exactly once (which the wait releases):
    // returns once an answer to the request is cached (true), or when the time-out has
    // passed or AbortWait ended the wait (false). Other wake-ups of the printer's
    // condition do not end it.
    bool WaitForCmdRsp(const LumoRecord& aRequest, DWORD aMilliSeconds);
    // The print session broke: a wait in progress ends now. Called under the printer's
    // monitor.
    void AbortWait();

    // Appends the cached answer to the request to the buffer when there is one at most
    // aMaxAge seconds old; the packet index is the answer's (0 when none is served).
    bool Get(const LumoRecord& aRequest, DWORD aMaxAge, Zorvik::Buf::Buffer& anAnswer,
             int& aPacketIndex);
    // The same whatever the answer's age.
    bool Get(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer, int& aPacketIndex);
    // Drops the answer to the request; the first answer with this code, whatever its
    // parameter; every answer.
    void Remove(const LumoRecord& aRequest);
    void Remove(WORD aCode);
    void RemoveAll();
    size_t GetCount();
    // Every entry in list order, under the lock (the visitor must not call the cache).
    void ForEachEntry(const std::function<void(const RspCache&)>& aVisitor);

    // --- the printer state, under the printer's monitor ---

    bool IsErrorPending() const { return myErrorPending; }
    BYTE GetErrorCode() const { return myErrorCode; }
    void SetError(BYTE anErrorCode) {
        myErrorPending = true;
        myErrorCode = anErrorCode;
    }
    void ClearError() {
        myErrorPending = false;
        myErrorCode = 0;
    }
    BYTE GetStatus() const { return myStatus; }
    void SetStatus(BYTE aStatus) { myStatus = aStatus; }
    BYTE GetAuxStatus() const { return myAuxStatus; }
    void SetAuxStatus(BYTE aStatus) { myAuxStatus = aStatus; }
    BYTE GetChangedStatus() const { return myChangedStatus; }
    void SetChangedStatus(BYTE theFlags) { myChangedStatus = theFlags; }

private:
    // With the lock held.
    RspCache* FindAnswerTo(const LumoRecord& aRequest);
    bool Holds(const LumoRecord& aRequest);
    // Get, with a maximum age or (none) whatever the age.
    bool Serve(const LumoRecord& aRequest, const DWORD* aMaxAge, Zorvik::Buf::Buffer& anAnswer,
               int& aPacketIndex);
    // Drops the first entry whose answer is it.
    void RemoveFirst(const std::function<bool(const LumoRecord&)>& isIt);

    bool myErrorPending = false;
    BYTE myErrorCode = 0;
    BYTE myStatus = 0;
    BYTE myAuxStatus = 0;
    BYTE myChangedStatus = 0;
    Zorvik::Threads::CriticalSection myLock;
    Zorvik::Threads::ThreadCondition& myCondition;
    const LumoRecord* myAwaited = nullptr;
    std::atomic<bool> myWaitAborted{false};
    std::vector<std::unique_ptr<RspCache>> myEntries;
};

} // namespace PmDll::Net::Lumo
