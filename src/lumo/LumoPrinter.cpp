#include "lumo/LumoPrinter.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "foundation/LogBlock.h"
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoReader.h"
#include "lumo/LumoRecord.h"
#include "lumo/LumoStatusReport.h"
#include "printers/Printer.h"
#include "printers/PrinterMgr.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <algorithm>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Buf::Buffer;
using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Threads::NowSeconds;
using Zorvik::Threads::ThreadMonitorLock;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

constexpr unsigned kDumpLine = 20;
constexpr DWORD kRequestDump = 20;

const char* StateName(LumoPrinter::SessionState aState) {
    switch (aState) {
    case LumoPrinter::SessionState::Idle:
        break;
    case LumoPrinter::SessionState::Opening:
        return "opening";
    case LumoPrinter::SessionState::Printing:
        return "printing";
    case LumoPrinter::SessionState::Broken:
        return "broken";
    case LumoPrinter::SessionState::Closing:
        return "closing";
    }
    return "idle";
}

} // namespace

LumoPrinter::LumoPrinter(const Pm::PrinterID& anID)
    : LumoPrinter(anID, Pm::PrinterMgr::Instance()) {}

LumoPrinter::LumoPrinter(const Pm::PrinterID& anID, Pm::PrinterMgr& aPrinters)
    : myID(anID), myPrinters(aPrinters),
      myHandler(*this, myCache, aPrinters, myLink, myNicBufStatus) {}

LumoPrinter::~LumoPrinter() {
    BlockTrace trace("LumoPrinter::~LumoPrinter");
    std::unique_ptr<LumoReader> reader;
    {
        ThreadMonitorLock lock(myMonitor);
        if (mySessionState != SessionState::Idle)
            trace.Write_T("Session of printer %s %s, ended now", myID.ToString().c_str(),
                          StateName(mySessionState));
        reader = TakeReader();
    }
    // The reader's thread touches this object until it has ended.
    EndReader(std::move(reader));
    myConnection.Close();
}

// --- the session ---

void LumoPrinter::StartDoc(const Pm::Printer& aPrinter) {
    BlockTrace trace("LumoPrinter::StartDoc");
    ThreadMonitorLock lock(myMonitor);
    bool lumoV1 = aPrinter.UsesLumoProtV1();
    bool ridaV1 = aPrinter.UsesRidaV1();
    trace.Write_T("Starting LumoP V1 (%d), Rida V1 (%d) '%s'", lumoV1 ? 1 : 0, ridaV1 ? 1 : 0,
                  aPrinter.ToString().c_str());
    // A session of another port goes on: its reader and parser keep the versions it
    // started with.
    if (mySessionState != SessionState::Idle)
        return;
    myLumoV1 = lumoV1;
    myRidaV1 = ridaV1;
    myPrinting = false;
}

bool LumoPrinter::HoldsSession(SessionOwner anOwner) const {
    SessionState state = mySessionState;
    return anOwner && anOwner == mySessionOwner &&
           (state == SessionState::Printing || state == SessionState::Broken);
}

std::unique_ptr<LumoReader> LumoPrinter::TakeReader() {
    std::unique_ptr<LumoReader> reader = std::move(myReader);
    if (reader)
        reader->StopReading();
    // A blocked read ends with the cancelled connection.
    myConnection.Cancel();
    return reader;
}

void LumoPrinter::EndReader(std::unique_ptr<LumoReader> aReader) {
    if (!aReader)
        return;
    // The read is cancelled and the monitor free: the thread ends at once; from here it
    // destroys itself.
    aReader->WaitForStoped(INFINITE);
    aReader.release()->DeleteWhenStoped(INFINITE);
}

void LumoPrinter::SetIdle() {
    ThreadMonitorLock lock(myMonitor);
    mySessionState = SessionState::Idle;
    mySessionOwner = nullptr;
    myPrinting = false;
    mySessionChanged.Signal();
}

void LumoPrinter::ReleaseBrokenSession() {
    BlockTrace trace("LumoPrinter::ReleaseBrokenSession");
    std::unique_ptr<LumoReader> reader;
    {
        ThreadMonitorLock lock(myMonitor);
        if (mySessionState != SessionState::Broken)
            return;
        trace.Write_T("Broken session of printer %s released", myID.ToString().c_str());
        mySessionState = SessionState::Closing;
        myPrinting = false;
        reader = TakeReader();
    }
    EndReader(std::move(reader));
    myConnection.Close();
    SetIdle();
}

bool LumoPrinter::ClaimSession(SessionOwner anOwner) {
    BlockTrace trace("LumoPrinter::StartPrintJob");
    for (;;) {
        ThreadMonitorLock lock(myMonitor);
        SessionState state = mySessionState;
        if (state == SessionState::Idle) {
            mySessionState = SessionState::Opening;
            mySessionOwner = anOwner;
            myPrinting = false;
            return true;
        }
        if (state == SessionState::Broken) {
            // Its port finds out at its next request; the printer is free for this one.
            lock.Unlock();
            ReleaseBrokenSession();
            continue;
        }
        if (anOwner == mySessionOwner) {
            trace.Write_E("Print session of printer %s already open", myID.ToString().c_str());
            SetLastError(kAlreadyConnected);
            return false;
        }
        // Another port's job: this one follows it.
        trace.Write_T("Printer %s busy (%s), waiting", myID.ToString().c_str(), StateName(state));
        mySessionChanged.Wait(kSessionPoll);
    }
}

bool LumoPrinter::OpenConnection(bool isTcpmon) {
    BlockTrace trace("LumoPrinter::StartPrintJob");
    Pm::Printer printer;
    if (!myPrinters.GetAvailablePrinter(myID, printer)) {
        trace.Write_T("Printer %s not available", myID.ToString().c_str());
        return false;
    }
    trace.Write_T("Connecting to printer %s address %s", myID.ToString().c_str(),
                  printer.GetAddress().GetAddress().c_str());
    myConnection.SetTimeout(kSessionTimeout);
    if (!myConnection.OpenConnection(printer.GetAddress(), isTcpmon)) {
        trace.Write_T("Could not connect to printer %s", myID.ToString().c_str());
        return false;
    }
    trace.Write_T("Connected to printer %s", myID.ToString().c_str());
    return true;
}

bool LumoPrinter::StartPrintJob(bool isTcpmon, SessionOwner anOwner) {
    BlockTrace trace("LumoPrinter::StartPrintJob");
    if (!ClaimSession(anOwner))
        return false;
    // No lock over the connect: answers for this printer and requests of other ports go
    // on meanwhile.
    bool connected = OpenConnection(isTcpmon);
    CriticalSectionLock commands(myCommandLock);
    ThreadMonitorLock lock(myMonitor);
    if (connected) {
        myLastPing = 0;
        mySessionState = SessionState::Printing;
        myPrinting = true;
        myNicBufStatus.Reset();
        myLastLMAccess = NowSeconds();
        myReader = std::make_unique<LumoReader>(*this, myConnection);
        if (!myReader->Start(0)) {
            trace.Write_E("Could not start the reader of printer %s", myID.ToString().c_str());
            myReader.reset(); // never started: its owner deletes it
            myConnection.Close();
            connected = false;
        }
    }
    myCache.RemoveAll();
    myCache.SetChangedStatus(0);
    if (!connected) {
        mySessionState = SessionState::Idle;
        mySessionOwner = nullptr;
        myPrinting = false;
        mySessionChanged.Signal();
        SetLastError(kPrinterNotAvailable);
    }
    return connected;
}

void LumoPrinter::EndPrintJob(SessionOwner anOwner) {
    BlockTrace trace("LumoPrinter::EndPrintJob");
    std::unique_ptr<LumoReader> reader;
    bool ended = false;
    bool wasPrinting = false;
    {
        CriticalSectionLock commands(myCommandLock);
        ThreadMonitorLock lock(myMonitor);
        if (HoldsSession(anOwner)) {
            ended = true;
            wasPrinting = mySessionState == SessionState::Printing;
            mySessionState = SessionState::Closing;
            myPrinting = false;
            if (wasPrinting) {
                if (IsRidaV1())
                    myConnection.EndOfJobV1();
                else
                    myConnection.EndOfJob();
            }
            myCache.Remove(LumoCmd::PC_GET_JOB_INFO2);
            myCache.Remove(LumoCmd::PC_GET_EXTENDED_STATUS);
            myCache.Remove(LumoCmd::PC_GET_EXTENDED_STATUS2);
            reader = std::move(myReader);
        }
    }
    if (ended) {
        // The print server closes its side after the end of the job; the reader, still
        // reading, sees it (and drops what came meanwhile). Closed at once, the socket
        // would answer what it had not read with a reset, and the print server could
        // lose the job's last bytes.
        if (wasPrinting)
            myConnection.ShutdownConnection();
        if (reader)
            reader->StopReading();
        myConnection.Cancel();
        EndReader(std::move(reader));
        myConnection.Close();
    }
    if (IsRidaV1())
        winhost::Sleep(kV1EndPause);
    if (ended)
        SetIdle();
}

// --- the language monitor's requests ---

bool LumoPrinter::IsOwnersCommand(SessionOwner anOwner) const {
    return !myPrinting || anOwner == mySessionOwner;
}

bool LumoPrinter::Command(const BYTE* aRequest, DWORD aCount, Buffer& anAnswer,
                          SessionOwner anOwner) {
    BlockTrace trace("LumoPrinter::Command");
    CriticalSectionLock commands(myCommandLock);
    ThreadMonitorLock lock(myMonitor);
    LumoRecord request(aRequest, aCount);
    WORD code = request.GetCode();
    bool owners = IsOwnersCommand(anOwner);
    // Only the session's own language monitor keeps it alive.
    if (owners)
        myLastLMAccess = NowSeconds();
    trace.Write_T(aRequest, std::min(aCount, kRequestDump), kDumpLine,
                  "LM>>PM Request %d bytes, %s, Printing: %d", static_cast<int>(aCount),
                  LumoCmd::Str(code).c_str(), IsPrinting() ? 1 : 0);
    anAnswer.SetLength(0);
    if (IsPrinting() && !CheckNetworkConnection()) {
        trace.Write_E("No network connection");
        return false;
    }
    if (!owners && LumoCmd::NeedsReservation(code)) {
        // The printer is reserved for another port's job: as while no session is open.
        trace.Write_T("Printer %s printing for another port", myID.ToString().c_str());
        myHandler.SetErrorRsp(code, LumoCmd::kReservationNeeded, anAnswer);
        return true;
    }
    int packetIndex = 0;
    if (myHandler.Request(request, anAnswer, packetIndex)) {
        trace.Write_T(anAnswer.GetData(), static_cast<unsigned>(anAnswer.GetLength()), kDumpLine,
                      "LM<<PM Response %d bytes, for %s, PI: %d",
                      static_cast<int>(anAnswer.GetLength()), LumoCmd::Str(code).c_str(),
                      packetIndex);
        return true;
    }
    trace.Write_T("Request net error for command %s", LumoCmd::Str(code).c_str());
    return false;
}

bool LumoPrinter::CheckNetworkConnection() {
    LogBlock log("LumoPrinter::CheckNetworkConnection");
    unsigned silent = myConnection.GetSinceLastUsedNetTime();
    log.Write_T("Last used time %d", static_cast<int>(silent));
    if (silent > kConnectionPartTimeout) {
        log.Write_T("aLastUsedTime > ConnectionPartTimoutS");
        uint32_t now = static_cast<uint32_t>(NowSeconds());
        if (now - myLastPing > kPingInterval) {
            // A RIDA V1 print server has no ping: it is asked for its basic status, which
            // it answers in the session all the same, so that a job whose printer has
            // nothing to say is not taken for a dead one.
            if (IsRidaV1())
                myNicBufStatus.SendStatusRequestV1(0);
            else
                myConnection.WritePing();
            myLastPing = now;
        }
    }
    if (silent > kConnectionTimeout) {
        log.Write_E("Network connection timout %d s without contact", static_cast<int>(silent));
        SetConnectionError(true);
        return false;
    }
    return true;
}

void LumoPrinter::SetConnectionError(bool aStopReader) {
    LogBlock log("LumoPrinter::SetConnectionError");
    ThreadMonitorLock lock(myMonitor);
    log.Write_E("Connection error, stop lumo(%d)", aStopReader ? 1 : 0);
    myCache.Remove(LumoCmd::PC_GET_EXTENDED_STATUS2);
    myCache.Remove(LumoCmd::PC_GET_EXTENDED_STATUS);
    // The connection is cancelled first: that ends a read or write in progress, and the
    // reader with it. It is waited for later, by whoever ends the session, with the
    // monitor free.
    myConnection.Cancel();
    if (aStopReader && myReader)
        myReader->StopReading();
    myConnection.Close();
    myConnection.ClearLastUsedNetTime();
    if (mySessionState == SessionState::Printing)
        mySessionState = SessionState::Broken;
    myPrinters.FailedNetPrinter(myID);
    myCache.AbortWait();
}

// --- the reader's ---

bool LumoPrinter::IsLMAccessTimeout() {
    ThreadMonitorLock lock(myMonitor);
    int64_t since = NowSeconds() - myLastLMAccess;
    LogBlock log("LumoPrinter::IsLMAccessTimeout");
    log.Write_T("LumoPrinter::IsLMAccessTimeout time %d", static_cast<int>(since));
    return IsPrinting() && since > static_cast<int64_t>(kLMAccessTimeout);
}

void LumoPrinter::FailedToRead() {
    if (!IsPrinting())
        return;
    ThreadMonitorLock lock(myMonitor);
    if (mySessionState == SessionState::Printing)
        SetConnectionError(false);
}

void LumoPrinter::SendAlive() {
    // The connection's write lock keeps the message whole; the monitor may be held by a
    // write that waits for the print server.
    myConnection.WriteAlive();
}

void LumoPrinter::ReceiveSessionResponse(const BYTE* aData, DWORD aCount, unsigned aPacketIndex) {
    if (!IsPrinting())
        return;
    ThreadMonitorLock lock(myMonitor);
    if (IsPrinting())
        myParser.SetReceivedResponseV2(aData, aCount, aPacketIndex);
}

void LumoPrinter::ReceiveSessionResponseV1(const BYTE* aData, DWORD aCount, unsigned aPacketIndex) {
    if (!IsPrinting())
        return;
    ThreadMonitorLock lock(myMonitor);
    if (IsPrinting())
        myParser.SetReceivedResponseV1(aData, aCount, aPacketIndex, false);
}

void LumoPrinter::ReceiveDatagramResponse(const BYTE* aData, DWORD aCount, unsigned aPacketIndex) {
    if (IsPrinting())
        return;
    ThreadMonitorLock lock(myMonitor);
    if (!IsPrinting())
        myParser.SetReceivedResponseV2(aData, aCount, aPacketIndex);
}

void LumoPrinter::ReceiveDatagramResponseV1(const BYTE* aData, DWORD aCount,
                                            unsigned aPacketIndex) {
    if (IsPrinting())
        return;
    ThreadMonitorLock lock(myMonitor);
    if (!IsPrinting())
        myParser.SetReceivedResponseV1(aData, aCount, aPacketIndex, true);
}

// --- the status tool's ---

void LumoPrinter::Report(LumoStatusReport& aReport) {
    ThreadMonitorLock lock(myMonitor);
    SessionState state = mySessionState;
    aReport.identity = myID.ToString();
    aReport.session = StateName(state);
    aReport.lumoV1 = IsLumoV1();
    aReport.ridaV1 = IsRidaV1();
    int64_t now = NowSeconds();
    int64_t lastAccess = myLastLMAccess;
    aReport.sinceLanguageMonitor = lastAccess ? static_cast<int32_t>(now - lastAccess) : -1;
    bool open = state == SessionState::Printing;
    aReport.sinceContact = open ? static_cast<int32_t>(myConnection.GetSinceLastUsedNetTime()) : -1;
    aReport.status = myCache.GetStatus();
    aReport.auxStatus = myCache.GetAuxStatus();
    aReport.changedStatus = myCache.GetChangedStatus();
    aReport.errorPending = myCache.IsErrorPending();
    aReport.errorCode = myCache.GetErrorCode();
    aReport.freeBlocks = myNicBufStatus.GetFreeBlocks();
    aReport.room = static_cast<int64_t>(myNicBufStatus.GetRoom());
    aReport.receiveSize = myNicBufStatus.GetReceiveSize();
    aReport.entries.clear();
    myCache.ForEachEntry([&](const RspCache& anEntry) {
        if (aReport.entries.size() >= LumoStatusReport::kMaxEntries)
            return;
        LumoStatusReport::Entry entry;
        entry.code = anEntry.GetRecord().GetCode();
        entry.command = LumoCmd::Str(entry.code);
        entry.ageSeconds = static_cast<int32_t>(std::max<int64_t>(0, now - anEntry.GetTime()));
        entry.packetIndex = anEntry.GetPacketIndex();
        entry.timeText = anEntry.GetTimeText();
        entry.bytes.assign(anEntry.GetData(), anEntry.GetData() + anEntry.GetLength());
        aReport.entries.push_back(std::move(entry));
    });
}

} // namespace PmDll::Net::Lumo
