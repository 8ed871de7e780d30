#include "lumo/LumoNicBufStatus.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoConnection.h"

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Threads::ElapsedTicks;
using Zorvik::Threads::NowTicks;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

constexpr int kFreePolls = 3;
constexpr DWORD kSlowPoll = 3000;
constexpr DWORD kPollAfterAnswer = 50;
constexpr DWORD kPoll = 1000;

} // namespace

LumoNicBufStatus::LumoNicBufStatus(LumoConnection& aConnection,
                                   Zorvik::Threads::ThreadMonitor& aMonitor)
    : myConnection(aConnection), myCondition(aMonitor) {}

void LumoNicBufStatus::Reset() {
    LogBlock log("LumoNicBufStatus::Reset");
    myReceiveSize = 0;
    mySentSize = 0;
    myFreeBlocks = 0;
    myLastRequestTick = 0;
    myUpdated = false;
    myPollCount = 0;
    mySynchronised = false;
    mySentBlocks = 0;
    myConfirmedBlocks = 0;
    log.Write_T("my NicBufStatus %d", static_cast<int>(myFreeBlocks));
}

void LumoNicBufStatus::UpdateBlocks(BYTE aNicStatus, BYTE aNicRecieved) {
    LogBlock log("LumoNicBufStatus::UpdateBlocks");
    // The print server's count starts wherever it stands: the first answer of a job sets
    // the scale, with nothing on its way yet.
    if (!mySynchronised) {
        mySentBlocks = myConfirmedBlocks = aNicRecieved;
        mySynchronised = true;
    }
    BYTE unconfirmed = static_cast<BYTE>(mySentBlocks - myConfirmedBlocks);
    BYTE advance = static_cast<BYTE>(aNicRecieved - myConfirmedBlocks);
    if (advance > unconfirmed) {
        // More received than sent, or the count went back: the print server's figures are
        // taken as they are, so that a wrong scale never stops the job.
        log.Write_E("Invalid new NicBufStatus %d, = NicStatus %d - (NicRecieved %d - myNic %d)",
                    static_cast<int>(aNicStatus), static_cast<int>(aNicStatus),
                    static_cast<int>(aNicRecieved), static_cast<int>(mySentBlocks));
        mySentBlocks = myConfirmedBlocks = aNicRecieved;
        myFreeBlocks = aNicStatus;
    } else {
        myConfirmedBlocks = aNicRecieved;
        BYTE onTheirWay = static_cast<BYTE>(unconfirmed - advance);
        myFreeBlocks = aNicStatus > onTheirWay ? static_cast<BYTE>(aNicStatus - onTheirWay) : 0;
    }
    myCondition.Signal();
    myUpdated = true;
    ++myUpdates;
    if (myFreeBlocks > 0)
        myPollCount = 0;
}

void LumoNicBufStatus::UpdateRecieveSize(DWORD aSize) {
    LogBlock log("LumoNicBufStatus::UpdateRecieveSize");
    log.Write_T("myNicBufferSize %d -> %d, Sent %d ", static_cast<int>(myReceiveSize),
                static_cast<int>(aSize), static_cast<int>(mySentSize));
    myReceiveSize = aSize;
    // The size is what the print server has room for now: what was sent before it
    // reported is in it already.
    mySentSize = 0;
}

void LumoNicBufStatus::SentBufferSize(DWORD n) {
    LogBlock log("LumoNicBufStatus::SentBufferSize");
    mySentSize += n;
    log.Write_T("Sent buffer size %d, NicBuf %d", static_cast<int>(mySentSize),
                static_cast<int>(myReceiveSize));
}

bool LumoNicBufStatus::CanAcceptMoreData() {
    LogBlock log("LumoNicBufStatus::CanAcceptMoreData");
    log.Write_T("Available %d (SentSize %d, NicSize %d)",
                static_cast<int>(myReceiveSize - mySentSize), static_cast<int>(mySentSize),
                static_cast<int>(myReceiveSize));
    return myReceiveSize > mySentSize && myReceiveSize - mySentSize >= kRoomForRecord;
}

BYTE LumoNicBufStatus::Check() {
    LogBlock log("LumoNicBufStatus::Check");
    if (myFreeBlocks == 0) {
        DWORD elapsed = ElapsedTicks(myLastRequestTick);
        bool mayPoll = myPollCount < kFreePolls || elapsed > kSlowPoll;
        bool due = (myUpdated && elapsed > kPollAfterAnswer) || elapsed > kPoll;
        if (mayPoll && due) {
            myUpdated = false;
            log.Write_T("NicBufStatus == 0 and time to send a new update request");
            SendStatusRequest(0);
            ++myPollCount;
        }
    }
    return myFreeBlocks;
}

void LumoNicBufStatus::SentBuffer() {
    ++mySentBlocks;
    if (myFreeBlocks > 0)
        --myFreeBlocks;
    if (myFreeBlocks < 3)
        SendStatusRequest(kSentBufferWait);
}

void LumoNicBufStatus::SendStatusRequest(DWORD aMilliSeconds) {
    BlockTrace trace("LumoNicBufStatus::SendStatusRequest");
    const BYTE request[] = {LumoCmd::PCR_GET_BASIC_STATUS & 0xFF, LumoCmd::PCR_GET_BASIC_STATUS >> 8,
                            4, 0};
    unsigned before = myUpdates;
    if (!myConnection.WriteRequest(request, sizeof request))
        return;
    myLastRequestTick = NowTicks();
    while (aMilliSeconds && myUpdates == before) {
        DWORD remaining = Zorvik::Threads::RemainingTicks(myLastRequestTick, aMilliSeconds);
        if (remaining == 0)
            break;
        myCondition.Wait(remaining);
    }
}

} // namespace PmDll::Net::Lumo
