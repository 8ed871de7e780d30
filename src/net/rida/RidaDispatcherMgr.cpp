#include "net/rida/RidaDispatcherMgr.h"

#include "foundation/BlockTrace.h"
#include "net/rida/DeviceResponse.h"
#include "printers/PrinterMgr.h"

#include <cstring>
#include <vector>

namespace PmDll::Net::Rida {
namespace {

using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Util::BlockTrace;

} // namespace

RidaDispatcherMgr::RidaDispatcherMgr(LumoResponseSink* aResponses)
    : RidaDispatcherMgr(aResponses, Pm::PrinterMgr::Instance()) {}

RidaDispatcherMgr::RidaDispatcherMgr(LumoResponseSink* aResponses, Pm::PrinterMgr& aPrinters)
    : myShared(std::make_unique<RidaDispatcher>(true, aPrinters, aResponses)),
      myUnicast(std::make_unique<RidaDispatcher>(false, aPrinters, aResponses)),
      myDeviceResponse(myUnicast->GetDeviceResponse()) {}

RidaDispatcherMgr::~RidaDispatcherMgr() {
    if (myShared || myUnicast)
        Stop();
}

void RidaDispatcherMgr::Start() {
    BlockTrace trace("RidaDispatcherMgr::Start");
    CriticalSectionLock lock(myLock);
    if (myStarted || !myShared || !myUnicast)
        return;
    myStarted = true;
    myShared->SetProdTestMode(myProdTestMode);
    myUnicast->SetProdTestMode(myProdTestMode);
    myShared->Start(0);
    myUnicast->Start(0);
    // The unicast port must be known before anyone sends a request from it.
    myShared->WaitForListening(kStartWait);
    myUnicast->WaitForListening(kStartWait);
}

void RidaDispatcherMgr::StopDispatcher(std::unique_ptr<RidaDispatcher>& aDispatcher) {
    if (!aDispatcher)
        return;
    if (!myStarted) {
        aDispatcher.reset();
        return;
    }
    aDispatcher->WaitForStoped(kStopWait);
    // From here the thread owns the object and destroys it when its loop has ended.
    aDispatcher.release()->DeleteWhenStoped(kStopWait);
}

void RidaDispatcherMgr::Stop() {
    BlockTrace trace("RidaDispatcherMgr::Stop");
    CriticalSectionLock lock(myLock);
    if (myShared)
        myShared->Stop();
    if (myUnicast)
        myUnicast->Stop();
    StopDispatcher(myShared);
    StopDispatcher(myUnicast);
}

uint64_t RidaDispatcherMgr::DeviceResponseMark() {
    CriticalSectionLock lock(myLock);
    return myDeviceResponse->Mark();
}

DWORD RidaDispatcherMgr::GetDeviceResponse(BYTE* aBuffer, DWORD aSize, uint64_t aMark) {
    BlockTrace trace("RidaDispatcherMgr::GetDeviceResponse");
    std::shared_ptr<DeviceResponse> response;
    {
        CriticalSectionLock lock(myLock);
        response = myDeviceResponse;
    }
    // An answer from before the request is no answer to it.
    if (!response->WaitAfter(aMark, kDeviceResponseWait)) {
        trace.Write_E("No event found");
        return 0;
    }
    trace.Write_T("Event Found");
    std::vector<BYTE> answer = response->Get();
    DWORD length = static_cast<DWORD>(answer.size());
    if (length > 0) {
        if (length < aSize && aBuffer)
            std::memcpy(aBuffer, answer.data(), length);
        else
            trace.Write_T("Buffer to small %d", static_cast<int>(aSize));
    }
    return length;
}

void RidaDispatcherMgr::SetProdTestMode(bool isOn) {
    CriticalSectionLock lock(myLock);
    myProdTestMode = isOn;
    if (myShared)
        myShared->SetProdTestMode(isOn);
    if (myUnicast)
        myUnicast->SetProdTestMode(isOn);
}

bool RidaDispatcherMgr::IsRunning() {
    CriticalSectionLock lock(myLock);
    return myShared && myUnicast && myShared->IsRunning() && myUnicast->IsRunning();
}

void RidaDispatcherMgr::SetNameListener(const RidaDispatcher::NameListener& aListener) {
    CriticalSectionLock lock(myLock);
    if (myStarted)
        return; // the threads read it without a lock
    if (myShared)
        myShared->SetNameListener(aListener);
    if (myUnicast)
        myUnicast->SetNameListener(aListener);
}

} // namespace PmDll::Net::Rida
