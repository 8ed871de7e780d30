#include "lumo/LumoCache.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "lumo/LumoCmd.h"

#include <algorithm>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

} // namespace

LumoCache::LumoCache(Zorvik::Threads::ThreadCondition& aCondition) : myCondition(aCondition) {}

RspCache* LumoCache::FindAnswerTo(const LumoRecord& aRequest) {
    for (const std::unique_ptr<RspCache>& entry : myEntries)
        if (entry->GetRecord().Answers(aRequest))
            return entry.get();
    return nullptr;
}

bool LumoCache::Holds(const LumoRecord& aRequest) {
    CriticalSectionLock lock(myLock);
    return FindAnswerTo(aRequest) != nullptr;
}

void LumoCache::UpdateCmdRsp(const LumoRecord& anAnswer, int aPacketIndex, int64_t aTime,
                             const char* aTimeText) {
    LogBlock log("LumoCache::UpdateCmdRsp");
    CriticalSectionLock lock(myLock);
    std::string command = LumoCmd::Str(anAnswer.GetCode());
    int length = static_cast<int>(anAnswer.GetLength());
    auto same = std::find_if(myEntries.begin(), myEntries.end(),
                             [&](const std::unique_ptr<RspCache>& entry) {
                                 return entry->GetRecord().IsSameCommand(anAnswer);
                             });
    RspCache* entry = nullptr;
    if (same != myEntries.end()) {
        entry = same->get();
        log.Write_T("Update %s, %d bytes, PI %d, UT %s, from old PI %d, UT %s", command.c_str(),
                    length, aPacketIndex, aTimeText, entry->GetPacketIndex(), entry->GetTimeText());
    } else {
        log.Write_T("New %s, %d bytes, PI %d, UT %s", command.c_str(), length, aPacketIndex,
                    aTimeText);
        myEntries.push_back(std::make_unique<RspCache>());
        entry = myEntries.back().get();
    }
    entry->Set(anAnswer, aPacketIndex, aTime, aTimeText);
    if (myAwaited && entry->GetRecord().Answers(*myAwaited))
        myCondition.Signal();
}

bool LumoCache::WaitForCmdRsp(const LumoRecord& aRequest, DWORD aMilliSeconds) {
    BlockTrace trace("LumoCache::WaitForCmdRsp");
    DWORD start = Zorvik::Threads::NowTicks();
    myWaitAborted = false;
    // The printer's condition is signalled for other reasons too (and a signal that came
    // before the wait is not kept): only the answer, the time-out or the end of the
    // session ends the wait.
    for (;;) {
        if (Holds(aRequest))
            return true;
        if (myWaitAborted) {
            trace.Write_T("Wait for %s ended by a connection error",
                          LumoCmd::Str(aRequest.GetCode()).c_str());
            return false;
        }
        DWORD remaining = Zorvik::Threads::RemainingTicks(start, aMilliSeconds);
        if (remaining == 0) {
            trace.Write_T("Timeout for %s", LumoCmd::Str(aRequest.GetCode()).c_str());
            return false;
        }
        {
            CriticalSectionLock lock(myLock);
            myAwaited = &aRequest;
        }
        myCondition.Wait(remaining);
        CriticalSectionLock lock(myLock);
        myAwaited = nullptr;
    }
}

void LumoCache::AbortWait() {
    myWaitAborted = true;
    myCondition.Signal();
}

bool LumoCache::Get(const LumoRecord& aRequest, DWORD aMaxAge, Zorvik::Buf::Buffer& anAnswer,
                    int& aPacketIndex) {
    return Serve(aRequest, &aMaxAge, anAnswer, aPacketIndex);
}

bool LumoCache::Get(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer, int& aPacketIndex) {
    return Serve(aRequest, nullptr, anAnswer, aPacketIndex);
}

bool LumoCache::Serve(const LumoRecord& aRequest, const DWORD* aMaxAge,
                      Zorvik::Buf::Buffer& anAnswer, int& aPacketIndex) {
    LogBlock log("LumoCache::Get");
    CriticalSectionLock lock(myLock);
    aPacketIndex = 0;
    RspCache* entry = FindAnswerTo(aRequest);
    if (!entry) {
        log.Write_T(aMaxAge ? "No rsp in cache for Cmd %s" : "No rsp for Cmd %s",
                    LumoCmd::Str(aRequest.GetCode()).c_str());
        return false;
    }
    int64_t age = Zorvik::Threads::ElapsedSeconds(entry->GetTime());
    if (aMaxAge && age > static_cast<int64_t>(*aMaxAge)) {
        log.Write_T("Cache responce to old %d for %s", static_cast<int>(age),
                    LumoCmd::Str(aRequest.GetCode()).c_str());
        return false;
    }
    anAnswer.Append(entry->GetData(), entry->GetLength());
    aPacketIndex = entry->GetPacketIndex();
    return true;
}

void LumoCache::RemoveFirst(const std::function<bool(const LumoRecord&)>& isIt) {
    CriticalSectionLock lock(myLock);
    auto found = std::find_if(
        myEntries.begin(), myEntries.end(),
        [&](const std::unique_ptr<RspCache>& entry) { return isIt(entry->GetRecord()); });
    if (found == myEntries.end())
        return;
    LogBlock log("LumoCache::Remove");
    log.Write_T("Remove %s", (*found)->ToString().c_str());
    myEntries.erase(found);
}

void LumoCache::Remove(const LumoRecord& aRequest) {
    RemoveFirst([&](const LumoRecord& anAnswer) { return anAnswer.Answers(aRequest); });
}

void LumoCache::Remove(WORD aCode) {
    RemoveFirst([&](const LumoRecord& anAnswer) { return anAnswer.GetCode() == aCode; });
}

void LumoCache::RemoveAll() {
    LogBlock log("LumoCache::RemoveAll");
    CriticalSectionLock lock(myLock);
    log.Write_T("Remove all");
    myEntries.clear();
}

void LumoCache::ForEachEntry(const std::function<void(const RspCache&)>& aVisitor) {
    CriticalSectionLock lock(myLock);
    for (const std::unique_ptr<RspCache>& entry : myEntries)
        aVisitor(*entry);
}

size_t LumoCache::GetCount() {
    CriticalSectionLock lock(myLock);
    return myEntries.size();
}

} // namespace PmDll::Net::Lumo
