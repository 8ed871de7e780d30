#include "net/rida/RidaDispatcher.h"

#include "foundation/BlockTrace.h"
#include "net/rida/DeviceResponse.h"
#include "net/rida/LumoResponseSink.h"
#include "net/rida/RidaPacket.h"
#include "net/rida/UnicastPort.h"
#include "printers/PrinterMgr.h"
#include "winhost/clock.h"
#include "winhost/handle.h"
#include "winhost/sync.h"

#include <string>
#include <vector>

namespace PmDll::Net::Rida {
namespace {

using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

// What a V1 print server does not report: printer-control protocol 1.0, RIDA 1.1.
constexpr BYTE kV1LumoMajor = 1, kV1LumoMinor = 0;
constexpr BYTE kV1RidaMajor = 1, kV1RidaMinor = 1;

std::string Trimmed(std::string aText) {
    const char* blanks = " \t\r\n\v\f";
    aText.erase(aText.find_last_not_of(blanks) + 1);
    aText.erase(0, aText.find_first_not_of(blanks) == std::string::npos
                       ? aText.size()
                       : aText.find_first_not_of(blanks));
    return aText;
}

} // namespace

RidaDispatcher::RidaDispatcher(bool isShared, Pm::PrinterMgr& aPrinters,
                               LumoResponseSink* aResponses)
    : myShared(isShared), myPrinters(aPrinters), myResponses(aResponses),
      myDeviceResponse(std::make_shared<DeviceResponse>()),
      myListeningEvent(winhost::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

RidaDispatcher::~RidaDispatcher() {
    if (myListeningEvent)
        winhost::CloseHandle(myListeningEvent);
}

void RidaDispatcher::Stop() {
    BlockTrace trace("RidaDispatcher::Stop");
    // Asked for before the loop has even begun, the stop still holds: the loop looks at
    // it once its socket is open (opening clears a cancellation that came too early).
    myStopRequested = true;
    myRunning = false;
    myConnection.Cancel();
}

bool RidaDispatcher::WaitForListening(DWORD aMilliSeconds) {
    if (myListeningEvent)
        winhost::WaitForSingleObject(myListeningEvent, aMilliSeconds);
    return myPort.load() != 0;
}

void RidaDispatcher::MarkListening(WORD aPort) {
    myPort = aPort;
    if (myListeningEvent)
        winhost::SetEvent(myListeningEvent);
}

int RidaDispatcher::Run(int) {
    LogBlock log("RidaDispatcher::Run");
    try {
        Listen();
    } catch (...) {
        log.Write_E("Unhandled error");
    }
    myRunning = false;
    log.Write_T("Stoped on port %d", static_cast<int>(myPort.load()));
    if (myListeningEvent)
        winhost::SetEvent(myListeningEvent);
    return 0;
}

void RidaDispatcher::Listen() {
    LogBlock log("RidaDispatcher::Run");
    myRunning = !myStopRequested.load();
    bool opened =
        myShared ? myConnection.OpenReceiveDatagramShared() : myConnection.OpenReceiveDatagram();
    if (!opened) {
        log.Write_E("Failed to open recieve datagram");
        myRunning = false;
        return;
    }
    WORD port = myConnection.GetLocalAddress().GetPort();
    if (!myShared)
        SetUnicastPort(port);
    MarkListening(port);
    RidaPacket packet(kDatagramRoom);
    RidaAddress sender;
    log.Write_T("Ready to listen on port %d", port);
    if (myStopRequested)
        myRunning = false;
    while (myRunning) {
        int failures = 0;
        bool received = false;
        unsigned index = 0;
        while (myRunning) {
            received = myConnection.ReceiveDatagram(packet, sender, index);
            if (!myRunning || received)
                break;
            if (failures < kMaxRetries) {
                ++failures;
                log.Write_T("Receive Not Success, retry ...");
                winhost::Sleep(kRetryPause);
                continue;
            }
            log.Write_E("Receive Not Success, cancel");
            myRunning = false;
        }
        if (!received || !myRunning)
            break;
        log.Write_T("Recieved %d bytes on port %d from %s, PI: %d",
                    static_cast<int>(packet.GetLength()), port, sender.GetAddress().c_str(),
                    static_cast<int>(index));
        DispatchMessage(packet, sender, index);
    }
}

void RidaDispatcher::DispatchMessage(const RidaPacket& aPacket, const RidaAddress& aSender,
                                     unsigned aPacketIndex) {
    LogBlock log("RidaDispatcher::DispatchMessage");
    if (!aSender.IsValid()) {
        log.Write_T("Invalid source adrress '0.0.0.0'");
        return;
    }
    if (aPacket.GetLength() == 0)
        return;
    switch (aPacket.GetCode()) {
    case Code::PingV1:
    case Code::PingV2:
        DispatchPing(aSender, aPacketIndex);
        break;
    case Code::AliveV1:
        DispatchAliveV1(aPacket, aSender, aPacketIndex);
        break;
    case Code::StatusRspV1:
        DispatchStatusRsp(aPacket, aSender, aPacketIndex, true);
        break;
    case Code::StatusRspV2:
        DispatchStatusRsp(aPacket, aSender, aPacketIndex, false);
        break;
    case Code::AliveV2:
        DispatchAlive(aPacket, aSender, aPacketIndex);
        break;
    case Code::DeviceRsp:
        DispatchDeviceRsp(aPacket, aSender);
        break;
    default:
        break;
    }
}

void RidaDispatcher::DispatchPing(const RidaAddress& aSender, unsigned aPacketIndex) {
    LogBlock log("RidaDispatcher::DispatchAlive");
    log.Write_T("Ping from %s, PI %d", aSender.GetAddress().c_str(),
                static_cast<int>(aPacketIndex));
    myPrinters.SetLastPingSeen();
}

void RidaDispatcher::DispatchAlive(const RidaPacket& aPacket, const RidaAddress& aSender,
                                   unsigned aPacketIndex) {
    LogBlock log("RidaDispatcher::DispatchAlive");
    RidaPacket::AliveInfo alive;
    if (!aPacket.GetAliveV2(alive))
        return;
    std::string name = alive.name;
    if (myProdTestMode) {
        log.Write_T("Printer %s is used as %s", name.c_str(), aSender.GetAddress().c_str());
        name = aSender.GetAddress();
    }
    name = Trimmed(name);
    Pm::PrinterID id(aSender.GetAddress());
    log.Write_T("ID:%s, %s, %s, LUMOv %d.%d, LUMOProt %d.%d, RIDA %d.%d, Raw %d, PI %d",
                id.ToString().c_str(), aSender.GetAddress().c_str(), name.c_str(), alive.lumoMajor,
                alive.lumoMinor, alive.lumoProtMajor, alive.lumoProtMinor, alive.ridaMajor,
                alive.ridaMinor, alive.rawPort, static_cast<int>(aPacketIndex));
    myPrinters.UpdatePrinter(id, aSender, alive.rawPort, alive.lumoProtMajor, alive.lumoProtMinor,
                             alive.ridaMajor, alive.ridaMinor);
    if (myNameListener)
        myNameListener(aSender, {name});
}

void RidaDispatcher::DispatchAliveV1(const RidaPacket& aPacket, const RidaAddress& aSender,
                                     unsigned aPacketIndex) {
    LogBlock log("RidaDispatcher::DispatchAliveV1");
    DWORD entries = aPacket.GetAliveV1EntryCount();
    std::vector<std::string> names;
    for (DWORD i = 0; i < entries; ++i) {
        std::string name = Trimmed(aPacket.GetAliveV1EntryName(i));
        Pm::PrinterID id(aSender.GetAddress());
        log.Write_T("ID:%s, %s, %s, LUMOv %d.%d, LUMOProt %d.%d, RIDA %d.%d, PI %d",
                    id.ToString().c_str(), aSender.GetAddress().c_str(), name.c_str(), kV1LumoMajor,
                    kV1LumoMinor, kV1LumoMajor, kV1LumoMinor, kV1RidaMajor, kV1RidaMinor,
                    static_cast<int>(aPacketIndex));
        myPrinters.UpdatePrinter(id, aSender, 0, kV1LumoMajor, kV1LumoMinor, kV1RidaMajor,
                                 kV1RidaMinor);
        names.push_back(name);
    }
    if (myNameListener && !names.empty())
        myNameListener(aSender, names);
}

void RidaDispatcher::DispatchStatusRsp(const RidaPacket& aPacket, const RidaAddress& aSender,
                                       unsigned aPacketIndex, bool isV1) {
    LogBlock log("RidaDispatcher::DispatchStatusRsp");
    const BYTE* payload = nullptr;
    DWORD length = 0;
    bool held = isV1 ? aPacket.GetStatusPayloadV1(payload, length)
                     : aPacket.GetStatusPayloadV2(payload, length);
    if (!held) {
        // The length field promises more than arrived: nothing of it is handed on.
        log.Write_T("Incomplete lumo rsp, %d bytes from %s, PI %d",
                    static_cast<int>(aPacket.GetLength()), aSender.GetAddress().c_str(),
                    static_cast<int>(aPacketIndex));
        return;
    }
    Pm::PrinterID id(aSender.GetAddress());
    log.Write_T("%d bytes lumo rsp, ID:%s, %s, PI %d", static_cast<int>(length),
                id.ToString().c_str(), aSender.GetAddress().c_str(),
                static_cast<int>(aPacketIndex));
    if (!myResponses)
        return;
    if (isV1)
        myResponses->SetReceivedResponseV1(payload, length, id, aPacketIndex);
    else
        myResponses->SetReceivedResponse(payload, length, id, aPacketIndex);
}

void RidaDispatcher::DispatchDeviceRsp(const RidaPacket& aPacket, const RidaAddress& aSender) {
    LogBlock log("RidaDispatcher::DispatchDeviceRsp");
    log.Write_T("theSource %d", aSender.IsValid() ? 1 : 0);
    const BYTE* answer = nullptr;
    DWORD length = 0;
    if (!aPacket.GetDeviceAnswer(answer, length))
        return;
    myDeviceResponse->Store(answer, length);
}

} // namespace PmDll::Net::Rida
