// A thread that listens for what print servers send the monitor by datagram and hands it
// on: alive messages and pings of other hosts to the printer table, status responses to
// the printer-control table, device responses to whoever waits for them. The shared
// dispatcher listens on UDP 10260, which every monitor instance of the machine binds at
// once (broadcasts reach them all); the unicast dispatcher on a port the system chooses,
// which becomes the unicast port that every request datagram is sent from.
//
// Nothing of a datagram is read before it is validated, and the readers look at received
// bytes only, whatever the length fields say. Nothing is ever sent from here.
#pragma once

#include "foundation/Thread.h"
#include "net/rida/RidaNet.h"
#include "winhost/types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PmDll::Pm {
class PrinterMgr;
}

namespace PmDll::Net::Rida {

class DeviceResponse;
class LumoResponseSink;
class RidaPacket;

class RidaDispatcher : public Zorvik::Threads::Thread {
public:
    // aResponses (not owned, may be none) takes the status responses; it and the printer
    // table outlive the thread.
    RidaDispatcher(bool isShared, Pm::PrinterMgr& aPrinters, LumoResponseSink* aResponses);

    // The listening loop: until Stop, or twelve failed receives in a row.
    int Run(int aParameter) override;
    ~RidaDispatcher() override;

    // Ends the loop: a waiting receive is cancelled.
    void Stop();
    // Waits at most that long until the socket is open (or could not be opened); true
    // when it listens.
    bool WaitForListening(DWORD aMilliSeconds);
    // The port it listens on (0 until it does).
    WORD GetPort() const { return myPort.load(); }
    bool IsRunning() const { return myRunning.load(); }
    // In production test mode an alive message's print server name is logged as the
    // sender's address.
    void SetProdTestMode(bool isOn) { myProdTestMode = isOn; }
    // The device responses this dispatcher receives.
    std::shared_ptr<DeviceResponse> GetDeviceResponse() const { return myDeviceResponse; }
    // Told on the dispatcher's thread the names that each alive message carries (a V2
    // print server's name, a V1 message's port names), for the tools that show them; the
    // monitor keeps the names in its log only. Set before the thread starts.
    using NameListener =
        std::function<void(const RidaAddress& aSender, const std::vector<std::string>& theNames)>;
    void SetNameListener(NameListener aListener) { myNameListener = std::move(aListener); }

    // Hands one received datagram on by its code (an invalid, emptied one matches none).
    void DispatchMessage(const RidaPacket& aPacket, const RidaAddress& aSender,
                         unsigned aPacketIndex);

    static constexpr int kMaxRetries = 11;
    static constexpr DWORD kRetryPause = 500;

private:
    void Listen();
    void DispatchPing(const RidaAddress& aSender, unsigned aPacketIndex);
    void DispatchAlive(const RidaPacket& aPacket, const RidaAddress& aSender,
                       unsigned aPacketIndex);
    void DispatchAliveV1(const RidaPacket& aPacket, const RidaAddress& aSender,
                         unsigned aPacketIndex);
    void DispatchStatusRsp(const RidaPacket& aPacket, const RidaAddress& aSender,
                           unsigned aPacketIndex, bool isV1);
    void DispatchDeviceRsp(const RidaPacket& aPacket, const RidaAddress& aSender);
    void MarkListening(WORD aPort);

    std::atomic<bool> myRunning{false};
    std::atomic<bool> myStopRequested{false};
    bool myShared;
    Pm::PrinterMgr& myPrinters;
    LumoResponseSink* myResponses;
    RidaNet myConnection;
    std::shared_ptr<DeviceResponse> myDeviceResponse;
    std::atomic<bool> myProdTestMode{false};
    NameListener myNameListener;
    std::atomic<WORD> myPort{0};
    HANDLE myListeningEvent; // set once the socket is open, or could not be opened
};

} // namespace PmDll::Net::Rida
