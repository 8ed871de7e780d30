#include "lumo/LumoNicBufStatus.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoConnection.h"

#include <algorithm>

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
    myHasRequested = false;
    myUpdated = false;
    myPollCount = 0;
    // Nothing of an earlier session is still to be answered; the print server's kind of
    // report stays known.
    myRequestMarks.clear();
    myKnownRoom = 0;
    myReportMark = 0;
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
    Updated();
    if (myFreeBlocks > 0)
        myPollCount = 0;
}

void LumoNicBufStatus::Updated() {
    myCondition.Signal();
    myUpdated = true;
    ++myUpdates;
}

void LumoNicBufStatus::UpdateRecieveSize(DWORD aSize, bool isStatusAnswer, bool isBusy) {
    LogBlock log("LumoNicBufStatus::UpdateRecieveSize");
    log.Write_T("myNicBufferSize %d -> %d, Sent %d ", static_cast<int>(myReceiveSize),
                static_cast<int>(aSize), static_cast<int>(mySentSize));
    if (!myHasReceiveSize) {
        myHasReceiveSize = true;
        myFirstReceiveSize = aSize;
    } else if (aSize != myFirstReceiveSize) {
        mySizeIsRoom = true;
    }
    myReceiveSize = aSize;
    if (!isStatusAnswer) {
        // A reservation answer: its request waited for it, nothing was sent meanwhile.
        myReportMark = mySentSize;
    } else if (!myRequestMarks.empty()) {
        myReportMark = myRequestMarks.front();
        myRequestMarks.pop_front();
    }
    // An answer nobody asked for keeps the last mark: it cannot tell less than that one.
    myKnownRoom = mySizeIsRoom ? aSize : 0;
    if (!isBusy)
        myKnownRoom = std::max<uint64_t>(myKnownRoom, kLargestMessage);
    Updated();
    if (HasRoom())
        myPollCount = 0;
}

void LumoNicBufStatus::LostRecieveSize() {
    if (!myRequestMarks.empty())
        myRequestMarks.pop_front();
}

void LumoNicBufStatus::SentBufferSize(DWORD n) {
    LogBlock log("LumoNicBufStatus::SentBufferSize");
    mySentSize += n;
    log.Write_T("Sent buffer size %d, NicBuf %d", static_cast<int>(mySentSize),
                static_cast<int>(myReceiveSize));
    if (!HasRoom())
        SendStatusRequest(true, kSentBufferWait);
}

uint64_t LumoNicBufStatus::GetRoom() const {
    uint64_t sent = SentSinceReport();
    return myKnownRoom > sent ? myKnownRoom - sent : 0;
}

bool LumoNicBufStatus::HasRoom() const {
    return GetRoom() >= kRoomForRecord;
}

bool LumoNicBufStatus::CanAcceptMoreData() {
    LogBlock log("LumoNicBufStatus::CanAcceptMoreData");
    log.Write_T("Available %d (SentSize %d, NicSize %d)", static_cast<int>(GetRoom()),
                static_cast<int>(SentSinceReport()), static_cast<int>(myKnownRoom));
    return HasRoom();
}

bool LumoNicBufStatus::CheckRoom() {
    if (!HasRoom())
        PollIfDue(true);
    return CanAcceptMoreData();
}

BYTE LumoNicBufStatus::Check() {
    if (myFreeBlocks == 0)
        PollIfDue(false);
    return myFreeBlocks;
}

void LumoNicBufStatus::PollIfDue(bool isV1) {
    LogBlock log("LumoNicBufStatus::Check");
    DWORD elapsed = myHasRequested ? ElapsedTicks(myLastRequestTick) : ~DWORD{0};
    bool mayPoll = myPollCount < kFreePolls || elapsed > kSlowPoll;
    bool due = (myUpdated && elapsed > kPollAfterAnswer) || elapsed > kPoll;
    if (!mayPoll || !due)
        return;
    myUpdated = false;
    if (isV1)
        log.Write_T("No room for a record and time to send a new update request");
    else
        log.Write_T("NicBufStatus == 0 and time to send a new update request");
    SendStatusRequest(isV1, 0);
    ++myPollCount;
}

void LumoNicBufStatus::SentBuffer() {
    ++mySentBlocks;
    if (myFreeBlocks > 0)
        --myFreeBlocks;
    if (myFreeBlocks < 3)
        SendStatusRequest(kSentBufferWait);
}

void LumoNicBufStatus::SendStatusRequest(DWORD aMilliSeconds) {
    SendStatusRequest(false, aMilliSeconds);
}

void LumoNicBufStatus::SendStatusRequestV1(DWORD aMilliSeconds) {
    SendStatusRequest(true, aMilliSeconds);
}

void LumoNicBufStatus::SendStatusRequest(bool isV1, DWORD aMilliSeconds) {
    BlockTrace trace("LumoNicBufStatus::SendStatusRequest");
    if (isV1 && myRequestMarks.size() >= kMaxPendingRequests) {
        trace.Write_T("%d requests unanswered, none more", static_cast<int>(kMaxPendingRequests));
        return;
    }
    const BYTE request[] = {LumoCmd::PCR_GET_BASIC_STATUS & 0xFF,
                            LumoCmd::PCR_GET_BASIC_STATUS >> 8, 4, 0};
    unsigned before = myUpdates;
    // The mark goes first: the answer may be in before the write returns.
    if (isV1)
        myRequestMarks.push_back(mySentSize);
    bool written = isV1 ? myConnection.WriteRequestV1(request, sizeof request)
                        : myConnection.WriteRequest(request, sizeof request);
    if (!written) {
        if (isV1 && !myRequestMarks.empty())
            myRequestMarks.pop_back();
        return;
    }
    myLastRequestTick = NowTicks();
    myHasRequested = true;
    while (aMilliSeconds && myUpdates == before) {
        DWORD remaining = Zorvik::Threads::RemainingTicks(myLastRequestTick, aMilliSeconds);
        if (remaining == 0)
            break;
        myCondition.Wait(remaining);
    }
}

} // namespace PmDll::Net::Lumo
