// The flow control of print data towards the print server: how much it can still take,
// as far as the monitor knows. Two schemes, by the print server's RIDA version:
//
// - V2, receive blocks: every print data record is one block. Status answers report the
//   blocks the print server has free and its running count of blocks received, modulo
//   256. The monitor counts the blocks it sends on the same scale (aligned to the print
//   server's count at the first answer of a job), so the blocks still on their way are
//   sent - received, and the free blocks are the reported ones less those. When none is
//   free, it asks for fresh status now and then.
// - V1, bytes: status records carry the print server's receive buffer size in bytes.
//   Print servers report either the buffer's whole size (which never changes) or what it
//   has room for (which moves as data comes and goes); a report that differs from the
//   first one shows the second kind. Either way an answer to a status request tells the
//   state after everything sent before that request: room reported by the field, or, by
//   bits 0x0C of the answer's status byte clear, room for a whole message of the largest
//   size. So every request notes how much had been sent when it went out, the answers
//   take those marks in order, and the room now is what the last answer guaranteed less
//   what was sent after its mark. While there is no room for a whole record, the monitor
//   asks for fresh status now and then, and right after the record that used it up.
//
// Everything runs under the printer's monitor; the waits release it.
#pragma once

#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "winhost/types.h"

#include <cstdint>
#include <deque>

namespace PmDll::Net::Lumo {

class LumoConnection;

class LumoNicBufStatus {
public:
    // The connection and the monitor stay their owner's.
    LumoNicBufStatus(LumoConnection& aConnection, Zorvik::Threads::ThreadMonitor& aMonitor);
    virtual ~LumoNicBufStatus() = default;
    LumoNicBufStatus(const LumoNicBufStatus&) = delete;
    LumoNicBufStatus& operator=(const LumoNicBufStatus&) = delete;

    // The start of a print job, and every reservation answer: nothing known.
    void Reset();
    // V2: a status answer's free blocks and received count.
    void UpdateBlocks(BYTE aNicStatus, BYTE aNicRecieved);
    // V1: the receive buffer size field behind a basic status answer (isStatusAnswer) or
    // a reservation answer; isBusy: the answer's status byte says the print server takes
    // no more (bits 0x0C or an error), or tells nothing of the buffer (a reservation).
    void UpdateRecieveSize(DWORD aSize, bool isStatusAnswer, bool isBusy);
    // V1: a basic status answer came without its size field: it answered its request all
    // the same.
    void LostRecieveSize();
    // V1: a print data record of n bytes was sent; when the room left holds no whole
    // record, asks for fresh status and waits up to 2 s for it.
    void SentBufferSize(DWORD n);
    // V1: whether the print server has room for a whole record.
    bool CanAcceptMoreData();
    // V1: the same, asking for fresh status (without waiting) while there is no room, as
    // Check does.
    bool CheckRoom();
    // V2: the free blocks, asking for fresh status (without waiting) while there are none,
    // at most every second (50 ms after an answer), and after three fruitless polls at
    // most every three seconds.
    BYTE Check();
    // V2: a print data block was sent; with fewer than 3 free blocks left, asks for fresh
    // status and waits up to 2 s for it.
    void SentBuffer();
    // Writes a basic status request into the print session (V2) and, with a time-out,
    // waits until an answer updated the blocks or the time-out passed.
    void SendStatusRequest(DWORD aMilliSeconds);
    // V1: the same for a RIDA V1 print session (the answer carries the size field).
    void SendStatusRequestV1(DWORD aMilliSeconds);
    // V2: the free blocks, without side effects.
    BYTE GetFreeBlocks() const { return myFreeBlocks; }
    // V1: the room as far as the monitor knows, and the last size reported.
    uint64_t GetRoom() const;
    DWORD GetReceiveSize() const { return myReceiveSize; }

    static constexpr DWORD kRoomForRecord = 0xFFFC;
    static constexpr DWORD kSentBufferWait = 2000;
    // What a V1 print server that says it is not busy has room for: a message of the
    // largest size (or it is empty, and takes any message).
    static constexpr DWORD kLargestMessage = 0xFFFF;
    // Status requests whose answers are awaited at most; a print server that answers
    // none is not asked more.
    static constexpr size_t kMaxPendingRequests = 64;

private:
    // The poll of Check and CheckRoom, when it is due.
    void PollIfDue(bool isV1);
    void SendStatusRequest(bool isV1, DWORD aMilliSeconds);
    // An answer updated the figures.
    void Updated();
    // V1: what was sent since the last answer's mark, and whether the room left holds a
    // record.
    uint64_t SentSinceReport() const { return mySentSize - myReportMark; }
    bool HasRoom() const;

    LumoConnection& myConnection;
    Zorvik::Threads::ThreadCondition myCondition;
    DWORD myReceiveSize = 0;
    uint64_t mySentSize = 0;
    BYTE myFreeBlocks = 0;
    DWORD myLastRequestTick = 0;
    // Whether a request went out since the reset: a tick count of 0 is no "never", as
    // the count may stand anywhere (beyond half its range, 0 would lie ahead of it).
    bool myHasRequested = false;
    bool myUpdated = false;
    int myPollCount = 0;
    // V1: the first size reported, and whether the sizes ever differed from it (the
    // print server reports its room, not its buffer's size); kept across jobs, as they
    // are the print server's way.
    bool myHasReceiveSize = false;
    DWORD myFirstReceiveSize = 0;
    bool mySizeIsRoom = false;
    // V1: the sent size at each status request whose answer is awaited, oldest first; the
    // room the last answer guaranteed and the sent size it counts from.
    std::deque<uint64_t> myRequestMarks;
    uint64_t myKnownRoom = 0;
    uint64_t myReportMark = 0;
    // V2: blocks sent and blocks the print server reported received, both on its scale.
    bool mySynchronised = false;
    BYTE mySentBlocks = 0;
    BYTE myConfirmedBlocks = 0;
    unsigned myUpdates = 0;
};

} // namespace PmDll::Net::Lumo
