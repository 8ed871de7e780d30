// The two datagram dispatchers of a monitor: the shared one on UDP 10260 and the unicast
// one on the port that request datagrams are sent from. Owned by the port monitor, which
// starts them once the printer table is filled and stops them when it shuts down.
#pragma once

#include "foundation/CriticalSection.h"
#include "net/rida/RidaDispatcher.h"
#include "winhost/types.h"

#include <cstdint>
#include <memory>

namespace PmDll::Pm {
class PrinterMgr;
}

namespace PmDll::Net::Rida {

class DeviceResponse;
class LumoResponseSink;

class RidaDispatcherMgr {
public:
    // Makes the shared dispatcher, then the unicast one. aResponses (not owned, may be
    // none) takes the status responses; it and the printer table outlive the dispatchers.
    explicit RidaDispatcherMgr(LumoResponseSink* aResponses = nullptr);
    RidaDispatcherMgr(LumoResponseSink* aResponses, Pm::PrinterMgr& aPrinters);
    // Stops the dispatchers that are still there.
    virtual ~RidaDispatcherMgr();
    RidaDispatcherMgr(const RidaDispatcherMgr&) = delete;
    RidaDispatcherMgr& operator=(const RidaDispatcherMgr&) = delete;

    // Starts both threads (the shared one first) and returns once both listen (or could
    // not), so that the unicast port is known before anyone sends.
    void Start();
    // Ends both threads, waiting at most 2 s for each; one that does not end in time is
    // left to end and destroy itself.
    void Stop();
    // Taken before a device request is sent: GetDeviceResponse then takes only an answer
    // that came after it.
    uint64_t DeviceResponseMark();
    // The device response of the unicast dispatcher that came after the mark, waited for
    // at most 5 s: its length (0: none came), and its bytes copied into the buffer when
    // the buffer is larger.
    DWORD GetDeviceResponse(BYTE* aBuffer, DWORD aSize, uint64_t aMark);
    // The option "ProdTestMode", for both dispatchers.
    void SetProdTestMode(bool isOn);
    // Whether both dispatchers listen now.
    bool IsRunning();
    // The print server names of the alive messages both dispatchers receive; before Start.
    void SetNameListener(const RidaDispatcher::NameListener& aListener);

    static constexpr DWORD kStopWait = 2000;
    static constexpr DWORD kStartWait = 2000;
    static constexpr DWORD kDeviceResponseWait = 5000;

private:
    void StopDispatcher(std::unique_ptr<RidaDispatcher>& aDispatcher);

    Zorvik::Threads::CriticalSection myLock;
    std::unique_ptr<RidaDispatcher> myShared;
    std::unique_ptr<RidaDispatcher> myUnicast;
    std::shared_ptr<DeviceResponse> myDeviceResponse; // the unicast dispatcher's
    bool myStarted = false;
    bool myProdTestMode = false;
};

} // namespace PmDll::Net::Rida
