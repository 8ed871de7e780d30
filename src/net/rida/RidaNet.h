// One endpoint of the RIDA protocol, in three uses: the print session of a printer (one
// TCP connection per job, written by the printer session and read by its reader thread),
// request datagrams (pings, status and device requests, each from the unicast port on a
// socket of its own), and the listening socket of a datagram dispatcher.
//
// Every write holds the write lock, so a ping or the end of a job never splits a data
// message; the reads hold the read lock; OpenConnection takes both, the write lock first.
// A write that fails may have left part of its message on the wire: the connection is
// then broken, and every later write on it fails without sending (WSAECONNABORTED) until
// the next OpenConnection; reads, ShutdownConnection and Close go on as before.
// Cancel and Close take no lock, so that they end a read or write blocked in the socket.
#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/LogBlock.h"
#include "net/IPNetwork.h"
#include "net/rida/RidaMessages.h"
#include "printers/RidaAddress.h"
#include "winhost/types.h"

#include <atomic>
#include <cstdint>

namespace PmDll::Net::Rida {

class RidaPacket;
class RidaRequest;
class RidaRequestV1;

class RidaNet {
public:
    RidaNet();
    // Closes the connection.
    virtual ~RidaNet();

    RidaNet(const RidaNet&) = delete;
    RidaNet& operator=(const RidaNet&) = delete;

    // --- the print session ---

    // Connects to the printer's RIDA port (10260), or to 9100 for a printer of a standard
    // TCP/IP port, with the socket waits set before.
    bool OpenConnection(const RidaAddress& anAddress, bool aTcpMonPort);
    // Print data (kind 1), counted into the printed bytes; at most 65535 bytes a message.
    bool WritePrint(const BYTE* aBytes, DWORD aSize);
    bool WritePrintV1(const BYTE* aBytes, DWORD aSize);
    // A printer-control request sent while printing (kind 2).
    bool WriteRequest(const BYTE* aBytes, DWORD aSize);
    bool WriteRequestV1(const BYTE* aBytes, DWORD aSize);
    // Print ping (0x24) and print alive (0x25) on a V2 session.
    bool WritePing();
    bool WriteAlive();
    bool EndOfJob();
    bool EndOfJobV1();
    // One V2 session message into the packet (code, and for a print status response its
    // length and payload). True with aClosed when the peer closed; true with an empty
    // packet for an unknown code; false on a failed read.
    bool Read(RidaPacket& aPacket, unsigned& aPacketIndex, bool& aClosed);
    // One chunk (up to 1024 bytes) of a V1 session, unframed.
    bool ReadV1(RidaPacket& aPacket, unsigned& aPacketIndex, bool& aClosed);

    bool ShutdownConnection();
    void Close();
    void Cancel();
    // Both socket waits (ms).
    void SetTimeout(DWORD aMilliSeconds);
    // Whole seconds since the session was opened or last delivered a packet; after
    // ClearLastUsedNetTime the current calendar time itself.
    unsigned GetSinceLastUsedNetTime();
    void ClearLastUsedNetTime();
    // Print data bytes sent since OpenConnection.
    DWORD GetPrintedBytes() const { return myPrintedBytes.load(); }

    // --- request datagrams, sent from the unicast port ---

    // Ping V2 and ping V1 to one print server; an address that resolves to 0.0.0.0 is
    // not sent to and counts as success.
    bool Ping(const RidaAddress& anAddress);
    // The same to 255.255.255.255.
    bool Ping();
    bool StatusReq(const RidaAddress& anAddress, const RidaRequest& aRequest);
    bool StatusReqV1(const RidaAddress& anAddress, const RidaRequestV1& aRequest);
    // The device request; the answer reaches the unicast dispatcher
    // (RidaDispatcherMgr::GetDeviceResponse).
    bool DeviceReq(const RidaAddress& anAddress);

    // --- the listening socket of a dispatcher (no lock) ---

    // On a port the system chooses.
    bool OpenReceiveDatagram();
    // On 10260, shared with every monitor instance of the machine.
    bool OpenReceiveDatagramShared();
    // One datagram, validated (an invalid one leaves the packet empty); the sender as the
    // name under which the address cache knows it, or its dotted address.
    bool ReceiveDatagram(RidaPacket& aPacket, RidaAddress& aSender, unsigned& aPacketIndex);
    RidaAddress GetLocalAddress() const;

private:
    bool SendPrintMessage(Zorvik::Util::LogBlock& aLog, bool isV1, PrintKind aKind,
                          const BYTE* aBytes, DWORD aSize);
    // One whole message on the session, under the write lock. A send that fails breaks the
    // connection: nothing more is written on it until the next OpenConnection.
    bool SendOnSession(Zorvik::Util::LogBlock& aLog, const void* aHead, DWORD aHeadLength,
                       const void* aRest, DWORD aRestLength);
    bool WritePrintData(bool isV1, const BYTE* aBytes, DWORD aSize);
    bool WriteRequestData(bool isV1, const BYTE* aBytes, DWORD aSize);
    bool WriteEndOfJob(bool isV1);
    // A message of its code byte alone (a ping or an alive) on the print session.
    bool WriteSessionCode(const char* aBlockName, BYTE aCode, const char* aMessageName);
    bool SendRequestDatagram(Zorvik::Util::LogBlock& aLog, const RidaAddress& anAddress,
                             const BYTE* aBytes, DWORD aLength);
    // Exactly n bytes of the session into aBuffer. False when the read failed or found the
    // connection closed (aClosed tells which): the packet is then cleared and the case
    // logged, with aFailure or as "Connection closed".
    bool ReceivePart(Zorvik::Util::LogBlock& aLog, RidaPacket& aPacket, BYTE* aBuffer, DWORD n,
                     bool& aClosed, const char* aFailure);
    bool ReadPrintStatusRsp(RidaPacket& aPacket, unsigned aPacketIndex, bool& aClosed);

    Zorvik::Threads::CriticalSection myWriteLock;
    Zorvik::Threads::CriticalSection myReadLock;
    Zorvik::Net::IPNetwork myConnection;
    std::atomic<DWORD> myPrintedBytes{0};
    bool myBroken = false; // under the write lock
    std::atomic<int64_t> myLastUsed{0};
};

} // namespace PmDll::Net::Rida
