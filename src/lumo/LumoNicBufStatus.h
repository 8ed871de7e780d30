// The flow control of print data towards the print server: how much it can still take,
// as far as the monitor knows. Two schemes, by the print server's RIDA version:
//
// - V2, receive blocks: every print data record is one block. Status answers report the
//   blocks the print server has free and its running count of blocks received, modulo
//   256. The monitor counts the blocks it sends on the same scale (aligned to the print
//   server's count at the first answer of a job), so the blocks still on their way are
//   sent - received, and the free blocks are the reported ones less those. When none is
//   free, it asks for fresh status now and then.
// - V1, bytes: status records carry the print server's receive buffer size in bytes,
//   which print servers report in one of two ways: what they have room for at the
//   moment (or the buffer's size), or a running budget (the buffer's size plus what the
//   printer has taken since the reservation). The first report of a job is the whole
//   buffer either way; a budget never shrinks and grows beyond it once the printer takes
//   data. So a size that grew beyond the first and never shrank is a budget, and the room
//   is the size less what was sent since the reservation; any other is room now, less
//   what was sent since it was reported. The print server can take more while the room
//   holds a whole record; while it does not, the monitor asks for fresh status now and
//   then.
//
// Everything runs under the printer's monitor; the waits release it.
#pragma once

#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "winhost/types.h"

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
    // V1: the receive buffer size a status record reported.
    void UpdateRecieveSize(DWORD aSize);
    // V1: a print data record of n bytes was sent.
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
    // V2: the free blocks, without side effects.
    BYTE GetFreeBlocks() const { return myFreeBlocks; }

    static constexpr DWORD kRoomForRecord = 0xFFFC;
    static constexpr DWORD kSentBufferWait = 2000;

private:
    // The poll of Check and CheckRoom, when it is due.
    void PollIfDue(bool isV1);
    void SendStatusRequest(bool isV1, DWORD aMilliSeconds);
    // An answer updated the figures.
    void Updated();
    // V1: what was sent since the reported size counted, and whether the room left holds
    // a record.
    DWORD SentAgainstSize() const;
    bool HasRoom() const;

    LumoConnection& myConnection;
    Zorvik::Threads::ThreadCondition myCondition;
    DWORD myReceiveSize = 0;
    DWORD mySentSize = 0;
    BYTE myFreeBlocks = 0;
    DWORD myLastRequestTick = 0;
    bool myUpdated = false;
    int myPollCount = 0;
    // V1: the first size reported since the reset, whether the sizes are a budget, and
    // what was sent since the last report.
    bool myHasReceiveSize = false;
    DWORD myFirstReceiveSize = 0;
    bool myGrown = false;
    bool myShrunk = false;
    DWORD mySentSinceReport = 0;
    // V2: blocks sent and blocks the print server reported received, both on its scale.
    bool mySynchronised = false;
    BYTE mySentBlocks = 0;
    BYTE myConfirmedBlocks = 0;
    unsigned myUpdates = 0;
};

} // namespace PmDll::Net::Lumo
