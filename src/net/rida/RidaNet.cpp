#include "net/rida/RidaNet.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "net/rida/PacketIndex.h"
#include "net/rida/RidaPacket.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"
#include "net/rida/UnicastPort.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <algorithm>

namespace PmDll::Net::Rida {
namespace {

using Zorvik::Net::IPAddress;
using Zorvik::Net::IPNetwork;
using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Util::BlockTrace;

constexpr unsigned kDumpLine = 16;
constexpr DWORD kSentDumpBytes = 30;
constexpr const char* kBroadcast = "255.255.255.255";

// Room for at least n bytes in the packet, keeping a larger room as it is.
void MakeRoom(RidaPacket& aPacket, DWORD n) {
    if (aPacket.GetRoom() < n)
        aPacket.Reserve(n);
}

// One datagram from the unicast port, on a socket of its own (or, where this process
// has one, through the socket already bound to the port, so that its replies reach it).
bool SendFromUnicastPort(const IPAddress& aDestination, const BYTE* aBytes, DWORD aLength) {
    IPNetwork sender;
    return sender.SendDatagram(GetUnicastPort(), aDestination, aBytes, aLength);
}

} // namespace

RidaNet::RidaNet() {}

RidaNet::~RidaNet() {
    myConnection.Close();
}

// --- the print session ---

bool RidaNet::OpenConnection(const RidaAddress& anAddress, bool aTcpMonPort) {
    BlockTrace trace("RidaNet::OpenConnection");
    CriticalSectionLock writing(myWriteLock);
    CriticalSectionLock reading(myReadLock);
    IPAddress destination = anAddress.GetIPAddress();
    if (destination.GetIP() == 0) {
        trace.Write_T("Invalid destination address '0.0.0.0'");
        return false;
    }
    if (aTcpMonPort) {
        destination.SetPort(kStandardTcpPort);
        trace.Write_T("tcp mon port new port = %d", destination.GetPort());
    } else {
        trace.Write_T("NOT tcp mon port = %d", destination.GetPort());
    }
    if (!myConnection.OpenConnection(destination)) {
        trace.Write_E("Failed to OpenConnection %s", destination.ToString().c_str());
        return false;
    }
    myPrintedBytes = 0;
    myBroken = false;
    myLastUsed = Zorvik::Threads::NowSeconds();
    trace.Write_T("Opened %s, time %d", destination.ToString().c_str(),
                  static_cast<int>(myLastUsed.load()));
    return true;
}

bool RidaNet::SendPrintMessage(Zorvik::Util::LogBlock& aLog, bool isV1, PrintKind aKind,
                               const BYTE* aBytes, DWORD aSize) {
    // The length field has 16 bits: a larger block would announce a wrong length and
    // break the framing of everything after it.
    if (aSize > kMaxPrintData || (aSize > 0 && !aBytes)) {
        aLog.Write_E("Failed to Send Print");
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::array<BYTE, 4> header = MakePrintHeader(isV1, aKind, static_cast<WORD>(aSize));
    // Header and data in one gathered write: the same bytes as two sends in a row, but
    // never a header waiting alone for the peer's acknowledgement.
    if (!SendOnSession(aLog, header.data(), kPrintHeader, aBytes, aSize)) {
        aLog.Write_E("Failed to Send Print");
        return false;
    }
    aLog.Write_T(aBytes, std::min(aSize, kSentDumpBytes), kDumpLine,
                 "PM>>Net - Sent %d bytes (RIDA header exluded)", static_cast<int>(aSize));
    return true;
}

bool RidaNet::SendOnSession(Zorvik::Util::LogBlock& aLog, const void* aHead, DWORD aHeadLength,
                            const void* aRest, DWORD aRestLength) {
    if (myBroken) {
        aLog.Write_E("Connection broken, nothing sent");
        ::SetLastError(WSAECONNABORTED);
        return false;
    }
    if (myConnection.Send(aHead, aHeadLength, aRest, aRestLength))
        return true;
    // The socket does not tell how much of a failed send went out (a send that timed out
    // may have sent any part of it), and the peer would read whatever follows as the rest
    // of this message: the session's framing is lost for good.
    myBroken = true;
    aLog.Write_E("Send failed, the connection is broken");
    return false;
}

bool RidaNet::WritePrintData(bool isV1, const BYTE* aBytes, DWORD aSize) {
    BlockTrace trace(isV1 ? "RidaNet::WritePrintV1" : "RidaNet::WritePrint");
    CriticalSectionLock writing(myWriteLock);
    if (!SendPrintMessage(trace, isV1, PrintKind::Data, aBytes, aSize)) {
        trace.Write_E("Failed to print");
        return false;
    }
    myPrintedBytes += aSize;
    trace.Write_T("Printed %d bytes", static_cast<int>(myPrintedBytes.load()));
    return true;
}

bool RidaNet::WritePrint(const BYTE* aBytes, DWORD aSize) {
    return WritePrintData(false, aBytes, aSize);
}

bool RidaNet::WritePrintV1(const BYTE* aBytes, DWORD aSize) {
    return WritePrintData(true, aBytes, aSize);
}

bool RidaNet::WriteRequestData(bool isV1, const BYTE* aBytes, DWORD aSize) {
    Zorvik::Util::LogBlock log(isV1 ? "RidaNet::WriteRequestV1" : "RidaNet::WriteRequest");
    CriticalSectionLock writing(myWriteLock);
    return SendPrintMessage(log, isV1, PrintKind::Request, aBytes, aSize);
}

bool RidaNet::WriteRequest(const BYTE* aBytes, DWORD aSize) {
    return WriteRequestData(false, aBytes, aSize);
}

bool RidaNet::WriteRequestV1(const BYTE* aBytes, DWORD aSize) {
    return WriteRequestData(true, aBytes, aSize);
}

bool RidaNet::WriteSessionCode(const char* aBlockName, BYTE aCode, const char* aMessageName) {
    BlockTrace trace(aBlockName);
    CriticalSectionLock writing(myWriteLock);
    if (!SendOnSession(trace, &aCode, 1, nullptr, 0)) {
        trace.Write_E("Failed to Send %s", aMessageName);
        return false;
    }
    trace.Write_T("PM>>Net - %s sent on print session", aMessageName);
    return true;
}

bool RidaNet::WritePing() {
    return WriteSessionCode("RidaNet::WritePing", Code::PingV2, "PrintPing");
}

bool RidaNet::WriteAlive() {
    return WriteSessionCode("RidaNet::WriteAlive", Code::AliveV2, "PrintAlive");
}

bool RidaNet::WriteEndOfJob(bool isV1) {
    BlockTrace trace(isV1 ? "RidaNet::EndOfJobV1" : "RidaNet::EndOfJob");
    CriticalSectionLock writing(myWriteLock);
    trace.Write_T("Printed %d bytes", static_cast<int>(myPrintedBytes.load()));
    std::array<BYTE, 4> message = MakeEndOfJob(isV1);
    if (!SendOnSession(trace, message.data(), static_cast<DWORD>(message.size()), nullptr, 0)) {
        trace.Write_E("Failed to Send");
        return false;
    }
    trace.Write_T("PM>>Net - Sent RIDA EndOfJob");
    return true;
}

bool RidaNet::EndOfJob() {
    return WriteEndOfJob(false);
}

bool RidaNet::EndOfJobV1() {
    return WriteEndOfJob(true);
}

bool RidaNet::Read(RidaPacket& aPacket, unsigned& aPacketIndex, bool& aClosed) {
    BlockTrace trace("RidaNet::Read");
    CriticalSectionLock reading(myReadLock);
    aPacketIndex = 0;
    aClosed = false;
    MakeRoom(aPacket, 3);
    if (!ReceivePart(trace, aPacket, aPacket.GetData(), 1, aClosed, "Failed to Read command code"))
        return aClosed; // a connection closed in order is no failure
    aPacketIndex = NextPacketIndex();
    myLastUsed = Zorvik::Threads::NowSeconds();
    trace.Write_T("Time %d", static_cast<int>(myLastUsed.load()));
    aPacket.SetLength(1);
    switch (aPacket.GetData()[0]) {
    case Code::PrintStatusRsp:
        return ReadPrintStatusRsp(aPacket, aPacketIndex, aClosed);
    case Code::AliveV2: {
        BlockTrace alive("RidaNet::ReadPrintAlive");
        alive.Write_T(aPacket.GetData(), 1, kDumpLine, "PM<<Net Read %d bytes, PI: %d", 1,
                      static_cast<int>(aPacketIndex));
        return true;
    }
    case Code::PingV2: {
        BlockTrace ping("RidaNet::ReadPrintPing");
        ping.Write_T(aPacket.GetData(), 1, kDumpLine, "PM<<Net Read %d bytes, PI: %d", 1,
                     static_cast<int>(aPacketIndex));
        return true;
    }
    default:
        trace.Write_E("Unkown command %02x read, PI %d", aPacket.GetData()[0],
                      static_cast<int>(aPacketIndex));
        aPacket.Clear();
        return true;
    }
}

bool RidaNet::ReceivePart(Zorvik::Util::LogBlock& aLog, RidaPacket& aPacket, BYTE* aBuffer, DWORD n,
                          bool& aClosed, const char* aFailure) {
    if (!myConnection.ReceiveComplete(aBuffer, n, aClosed)) {
        aLog.Write_E("%s", aFailure);
        aPacket.Clear();
        return false;
    }
    if (aClosed) {
        aLog.Write_T("Connection closed");
        aPacket.Clear();
        return false;
    }
    return true;
}

bool RidaNet::ReadPrintStatusRsp(RidaPacket& aPacket, unsigned aPacketIndex, bool& aClosed) {
    BlockTrace trace("RidaNet::ReadPrintStatusRsp");
    BYTE length[2];
    if (!ReceivePart(trace, aPacket, length, 2, aClosed, "Failed to Read rest of header"))
        return aClosed;
    DWORD payload = GetWordAt(length);
    MakeRoom(aPacket, 3 + payload);
    BYTE* data = aPacket.GetData();
    data[1] = length[0];
    data[2] = length[1];
    if (!ReceivePart(trace, aPacket, data + 3, payload, aClosed, "Failed to Receive data part"))
        return aClosed;
    aPacket.SetLength(3 + payload);
    trace.Write_T(aPacket.GetData(), aPacket.GetLength(), kDumpLine,
                  "PM<<Net Read %d bytes, PI: %d", static_cast<int>(aPacket.GetLength()),
                  static_cast<int>(aPacketIndex));
    return true;
}

bool RidaNet::ReadV1(RidaPacket& aPacket, unsigned& aPacketIndex, bool& aClosed) {
    BlockTrace trace("RidaNet::ReadV1");
    CriticalSectionLock reading(myReadLock);
    aPacketIndex = 0;
    aClosed = false;
    MakeRoom(aPacket, kSessionReadV1);
    DWORD received = 0;
    if (!myConnection.Receive(aPacket.GetData(), kSessionReadV1, received, false)) {
        trace.Write_E("Failed to Read command code");
        aPacket.Clear();
        return false;
    }
    if (received == 0) {
        aClosed = true;
        trace.Write_T("Connection closed");
        aPacket.Clear();
        return true;
    }
    aPacket.SetLength(received);
    aPacketIndex = NextPacketIndex();
    myLastUsed = Zorvik::Threads::NowSeconds();
    trace.Write_T("Time %d", static_cast<int>(myLastUsed.load()));
    trace.Write_T(aPacket.GetData(), received, kDumpLine, "PM<<Net Read %d bytes, PI: %d",
                  static_cast<int>(received), static_cast<int>(aPacketIndex));
    return true;
}

bool RidaNet::ShutdownConnection() {
    BlockTrace trace("RidaNet::ShutdownConnection");
    return myConnection.ShutdownConnection();
}

void RidaNet::Close() {
    BlockTrace trace("RidaNet::Close");
    myConnection.Close();
}

void RidaNet::Cancel() {
    BlockTrace trace("RidaNet::Cancel");
    myConnection.Cancel();
}

void RidaNet::SetTimeout(DWORD aMilliSeconds) {
    myConnection.SetTimeout(aMilliSeconds);
}

unsigned RidaNet::GetSinceLastUsedNetTime() {
    // The text names the operation itself: written without a block name.
    Zorvik::Util::LogBlock& log = Zorvik::Util::GlobalLogBlock();
    int64_t last = myLastUsed.load();
    int64_t now = Zorvik::Threads::NowSeconds();
    int64_t difference = std::max<int64_t>(0, now - last);
    log.Write_T("RidaNet::GetSinceLastUsedNetTime - Timediff %d, Time %d, curren %d",
                static_cast<int>(difference), static_cast<int>(last), static_cast<int>(now));
    return static_cast<unsigned>(difference);
}

void RidaNet::ClearLastUsedNetTime() {
    myLastUsed = 0;
}

// --- request datagrams ---

bool RidaNet::Ping(const RidaAddress& anAddress) {
    BlockTrace trace("RidaNet::Ping");
    CriticalSectionLock writing(myWriteLock);
    IPAddress destination = anAddress.GetIPAddress();
    if (destination.GetIP() == 0) {
        trace.Write_T("Invalid destination address '0.0.0.0'");
        return true;
    }
    destination.SetPort(kRidaPort);
    trace.Write_T("set the port %d", kRidaPort);
    std::string to = destination.ToString();
    std::array<BYTE, 5> pingV2 = MakePingV2(GetUnicastPort());
    if (!SendFromUnicastPort(destination, pingV2.data(), static_cast<DWORD>(pingV2.size()))) {
        trace.Write_E("Failed to SendDatagram %s", to.c_str());
        return false;
    }
    trace.Write_T("PM>>Net - Ping V2 sent to %s", to.c_str());
    std::array<BYTE, 1> pingV1 = MakePingV1();
    if (!SendFromUnicastPort(destination, pingV1.data(), static_cast<DWORD>(pingV1.size()))) {
        trace.Write_E("Failed to SendDatagram V1 %s", to.c_str());
        return false;
    }
    trace.Write_T("PM>>Net - Ping V1 sent to %s", to.c_str());
    return true;
}

bool RidaNet::Ping() {
    RidaAddress broadcast(kBroadcast);
    return Ping(broadcast);
}

bool RidaNet::SendRequestDatagram(Zorvik::Util::LogBlock& aLog, const RidaAddress& anAddress,
                                  const BYTE* aBytes, DWORD aLength) {
    IPAddress destination = anAddress.GetIPAddress();
    if (destination.GetIP() == 0) {
        aLog.Write_T("Invalid destination address '0.0.0.0'");
        return false;
    }
    std::string to = destination.ToString();
    if (!SendFromUnicastPort(destination, aBytes, aLength)) {
        aLog.Write_E("Failed to SendDatagram %s", to.c_str());
        return false;
    }
    aLog.Write_T(aBytes, aLength, kDumpLine, "PM>>Net - Request %d bytes to %s",
                 static_cast<int>(aLength), to.c_str());
    return true;
}

bool RidaNet::StatusReq(const RidaAddress& anAddress, const RidaRequest& aRequest) {
    BlockTrace trace("RidaNet::StatusReq");
    CriticalSectionLock writing(myWriteLock);
    return SendRequestDatagram(trace, anAddress, aRequest.GetMessage(), aRequest.GetTotalLength());
}

bool RidaNet::StatusReqV1(const RidaAddress& anAddress, const RidaRequestV1& aRequest) {
    BlockTrace trace("RidaNet::StatusReqV1");
    CriticalSectionLock writing(myWriteLock);
    return SendRequestDatagram(trace, anAddress, aRequest.GetMessage(), aRequest.GetTotalLength());
}

bool RidaNet::DeviceReq(const RidaAddress& anAddress) {
    BlockTrace trace("RidaNet::DeviceReq");
    CriticalSectionLock writing(myWriteLock);
    std::array<BYTE, 9> request = MakeDeviceRequest();
    // The request names the RIDA port itself, not the unicast port (the answer still
    // goes to the port it came from).
    trace.Write_T("aRidaDeviceReq.myPort %d, RidaNet::UnicastPort %d", kRidaPort, kRidaPort);
    IPAddress destination = anAddress.GetIPAddress();
    std::string to = destination.ToString();
    if (destination.GetIP() == 0 ||
        !SendFromUnicastPort(destination, request.data(), static_cast<DWORD>(request.size()))) {
        trace.Write_E("Failed to SendDatagram %s", to.c_str());
        return false;
    }
    return true;
}

// --- the listening socket ---

bool RidaNet::OpenReceiveDatagram() {
    BlockTrace trace("RidaNet::OpenReceiveDatagram");
    if (!myConnection.OpenReceiveDatagramShared(0)) {
        trace.Write_E("Failed to OpenReceiveDatagram on %d", 0);
        return false;
    }
    return true;
}

bool RidaNet::OpenReceiveDatagramShared() {
    BlockTrace trace("RidaNet::OpenReceiveDatagramShared");
    if (!myConnection.OpenReceiveDatagramShared(kRidaPort)) {
        trace.Write_E("Failed to OpenReceiveDatagramShared %d", kRidaPort);
        return false;
    }
    return true;
}

bool RidaNet::ReceiveDatagram(RidaPacket& aPacket, RidaAddress& aSender, unsigned& aPacketIndex) {
    BlockTrace trace("RidaNet::ReceiveDatagram");
    aPacketIndex = 0;
    MakeRoom(aPacket, kDatagramRoom);
    DWORD length = 0;
    if (!myConnection.ReceiveDatagram(aPacket.GetData(), aPacket.GetRoom(), length)) {
        // A datagram larger than the room is one that no print server sends: it is
        // dropped like any other invalid datagram, not counted as a failure of the
        // socket (a dozen of them in a row would end the dispatcher).
        if (!myConnection.IsCancelled() && winhost::WSAGetLastError() == WSAEMSGSIZE) {
            aPacket.Clear();
            aSender = RidaAddress();
            aPacketIndex = NextPacketIndex();
            return true;
        }
        aPacket.Clear();
        trace.Write_T("Failed to ReceiveDatagram");
        return false;
    }
    aPacket.SetLength(length);
    aPacket.Validate();
    IPAddress from = myConnection.GetRemoteAddress();
    aSender = RidaAddress(from);
    aSender.SetFromIPAddress(from);
    aPacketIndex = NextPacketIndex();
    myLastUsed = Zorvik::Threads::NowSeconds();
    return true;
}

RidaAddress RidaNet::GetLocalAddress() const {
    return RidaAddress(myConnection.GetLocalAddress());
}

} // namespace PmDll::Net::Rida
