// One printer of the printer-control layer: it owns the printer's RIDA connection, its
// answer cache, flow control, answer parser and request handler, opens and ends the print
// session with its reader thread, watches the session (network silence, language monitor
// silence), and is where every answer from the network enters the layer.
//
// Ports share the printer of their identity. One print session at a time: it belongs to
// the port that opened it, and only that port ends it; another port's opening waits
// until it has ended, and meanwhile that port's requests that need the printer reserved
// (print data among them) are refused as they are while no session is open, so that two
// jobs never interleave. Commands are serialised: a command runs whole, its waits
// included, before the next one starts. No lock is held over a connect, and the
// printer's monitor is released while its owner waits for the reader to end.
//
// Locks, outermost first: the command lock, the printer's monitor, the cache's lock.
#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "lumo/LumoCache.h"
#include "lumo/LumoNicBufStatus.h"
#include "lumo/LumoReqHandler.h"
#include "lumo/LumoRspParser.h"
#include "lumo/LumoSession.h"
#include "lumo/RidaLumoConnection.h"
#include "net/Buffer.h"
#include "net/rida/RidaNet.h"
#include "printers/PrinterID.h"
#include "winhost/types.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace PmDll::Pm {
class Printer;
class PrinterMgr;
} // namespace PmDll::Pm

namespace PmDll::Net::Lumo {

class LumoReader;
class LumoStatusReport;

class LumoPrinter : public LumoSession {
public:
    // Who opened the print session (its port); none is 0.
    using SessionOwner = const void*;

    // The states of the print session.
    enum class SessionState { Idle, Opening, Printing, Broken, Closing };

    explicit LumoPrinter(const Pm::PrinterID& anID);
    // aPrinters is the printer table it asks (the process's own above); it outlives this.
    LumoPrinter(const Pm::PrinterID& anID, Pm::PrinterMgr& aPrinters);
    // Ends a session that is still open, and waits for its reader.
    ~LumoPrinter() override;
    LumoPrinter(const LumoPrinter&) = delete;
    LumoPrinter& operator=(const LumoPrinter&) = delete;

    // The protocol versions of the printer's record, for the documents to come.
    void StartDoc(const Pm::Printer& aPrinter);
    // Opens the print session for the owner (isTcpmon: port 9100) and starts its reader;
    // waits while another owner's session is open. False with 0x20000201 when the owner's
    // session is open already; false when the printer is not available or refuses.
    bool StartPrintJob(bool isTcpmon, SessionOwner anOwner);
    // Ends the owner's session (printing or broken) with the end-of-job message; nothing
    // when the session is not the owner's. Takes 500 ms more with a RIDA V1 print server.
    void EndPrintJob(SessionOwner anOwner);
    // One request of the owner's language monitor: its answer into the buffer (emptied
    // first). False for a network failure.
    bool Command(const BYTE* aRequest, DWORD aCount, Zorvik::Buf::Buffer& anAnswer,
                 SessionOwner anOwner);
    // Under the monitor: pings a silent session, and after 52 s without contact breaks it.
    bool CheckNetworkConnection();
    void SetConnectionError(bool aStopReader) override;

    // --- the reader's ---
    bool IsLMAccessTimeout();
    void FailedToRead();
    void SendAlive();
    void ReceiveSessionResponse(const BYTE* aData, DWORD aCount, unsigned aPacketIndex);
    void ReceiveSessionResponseV1(const BYTE* aData, DWORD aCount, unsigned aPacketIndex);

    // --- the dispatchers' (through the printer table) ---
    void ReceiveDatagramResponse(const BYTE* aData, DWORD aCount, unsigned aPacketIndex);
    void ReceiveDatagramResponseV1(const BYTE* aData, DWORD aCount, unsigned aPacketIndex);

    const Pm::PrinterID& GetID() const override { return myID; }
    bool IsPrinting() const override { return myPrinting.load(); }
    bool IsLumoV1() const override { return myLumoV1.load(); }
    bool IsRidaV1() const override { return myRidaV1.load(); }
    SessionState GetSessionState() const { return mySessionState.load(); }
    // Whether the owner's session is the open (or broken) one.
    bool HoldsSession(SessionOwner anOwner) const;

    // What the printer holds now, as `lumo status` shows it.
    void Report(LumoStatusReport& aReport);

    static constexpr DWORD kPrinterNotAvailable = 0x20000200;
    static constexpr DWORD kAlreadyConnected = 0x20000201;
    static constexpr DWORD kSessionTimeout = 90000;
    // Seconds of network silence after which a session is pinged (every 5 s at most),
    // and after which it is broken (more than 51).
    static constexpr unsigned kConnectionPartTimeout = 15;
    static constexpr unsigned kPingInterval = 5;
    static constexpr unsigned kConnectionTimeout = 51;
    // Seconds of language monitor silence that end the session.
    static constexpr unsigned kLMAccessTimeout = 90;
    // The pause after the end of a session with a RIDA V1 print server (ms), which gives
    // it time before the next one.
    static constexpr DWORD kV1EndPause = 500;
    // How often a waiting opening looks at the session again (ms).
    static constexpr DWORD kSessionPoll = 1000;

private:
    // Under the monitor: the reader is told to stop, its read cancelled, and it is handed
    // to the caller, who waits for it once the monitor is released.
    std::unique_ptr<LumoReader> TakeReader();
    // Without the monitor: ends the reader thread, waiting for it.
    static void EndReader(std::unique_ptr<LumoReader> aReader);
    // Makes the session the owner's, waiting while another's is open; false (last error
    // set) when the owner's own is.
    bool ClaimSession(SessionOwner anOwner);
    // Takes a broken session down.
    void ReleaseBrokenSession();
    // The session is idle again: a waiting opening may go on.
    void SetIdle();
    bool OpenConnection(bool isTcpmon);
    bool IsOwnersCommand(SessionOwner anOwner) const;

    Zorvik::Threads::CriticalSection myCommandLock;
    Zorvik::Threads::ThreadMonitor myMonitor;
    Zorvik::Threads::ThreadCondition myCondition{myMonitor};
    Zorvik::Threads::ThreadCondition mySessionChanged{myMonitor};
    const Pm::PrinterID myID;
    Rida::RidaNet myConnection;
    RidaLumoConnection myLink{myConnection};
    Pm::PrinterMgr& myPrinters;
    LumoCache myCache{myCondition};
    LumoNicBufStatus myNicBufStatus{myLink, myMonitor};
    LumoRspParser myParser{*this, myCache, myNicBufStatus};
    LumoReqHandler myHandler;
    // Written under the monitor (the flags, the state and the owner are read without it
    // too).
    std::unique_ptr<LumoReader> myReader;
    std::atomic<SessionState> mySessionState{SessionState::Idle};
    std::atomic<SessionOwner> mySessionOwner{nullptr};
    std::atomic<bool> myPrinting{false};
    std::atomic<bool> myLumoV1{false};
    std::atomic<bool> myRidaV1{false};
    std::atomic<int64_t> myLastLMAccess{0};
    uint32_t myLastPing = 0;
};

} // namespace PmDll::Net::Lumo
