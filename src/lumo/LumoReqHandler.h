// Answers one printer-control request of the language monitor. By the command's class,
// by whether a print session is open and by the protocol versions it decides where the
// answer comes from: the cache, status datagrams to the printer, the print session, or
// the handler itself. It passes print data into the print session under the flow
// control, and puts a pending printer error into the next answer that can carry it.
//
// Called only by the printer session, on the language monitor's thread, with the
// printer's monitor held exactly once; the waits for answers release it. Every answer is
// written into the answer buffer (its length is the answer's); the packet index is that
// of the cached answer used, 0 when none.
#pragma once

#include "lumo/LumoReqBuilder.h"
#include "net/Buffer.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"
#include "printers/RidaAddress.h"
#include "winhost/types.h"

namespace PmDll::Pm {
class PrinterMgr;
}

namespace PmDll::Net::Lumo {

class LumoCache;
class LumoConnection;
class LumoNicBufStatus;
class LumoRecord;
class LumoSession;

class LumoReqHandler {
public:
    // All five stay their owner's and outlive the handler.
    LumoReqHandler(LumoSession& aPrinter, LumoCache& aCache, Pm::PrinterMgr& aPrinters,
                   LumoConnection& aConnection, LumoNicBufStatus& aNicBufStatus);
    virtual ~LumoReqHandler() = default;
    LumoReqHandler(const LumoReqHandler&) = delete;
    LumoReqHandler& operator=(const LumoReqHandler&) = delete;

    // The entry: false only for a network failure (the printer did not answer, or the
    // print session failed). A request that is not whole is answered with 0x80.
    bool Request(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer, int& aPacketIndex);
    // Request for a printer of protocol V1 behind a RIDA V2 print server: the extended
    // status is asked for as extended status 2 and cut back.
    bool RequestTransformed(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                            int& aPacketIndex);
    bool RequestByType(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                       int& aPacketIndex);
    bool RequestPrint(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer);
    bool RequestTypeI_V1(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                         int& aPacketIndex);
    bool RequestTypeI_V2(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                         int& aPacketIndex);
    bool RequestTypeII(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                       int& aPacketIndex);
    bool RequestTypeIII(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                        int& aPacketIndex);
    bool RequestTypeIV_V1(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                          int& aPacketIndex);
    bool RequestTypeIV_V2(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                          int& aPacketIndex);
    bool RequestTypeV(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer, int& aPacketIndex);
    // Through the print session, waiting up to 70 s for the answer.
    bool PrintingStatusRequest(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                               int& aPacketIndex);
    // From the cache when young enough, else by status datagrams (ten attempts).
    bool IdleStatusRequest(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                           int& aPacketIndex);
    // {code, 6, error, 0}.
    void SetErrorRsp(WORD aCode, BYTE anError, Zorvik::Buf::Buffer& anAnswer);
    // Puts the printer error into the answer. True when the error has been dealt with
    // (written, or on purpose not written into this command's answer); false when the
    // answer has no status byte to carry it, so that it waits for the next one.
    bool AddErrorStatus(Zorvik::Buf::Buffer& anAnswer, BYTE anError);
    void ClearChangedStatusBit(const LumoRecord& aRequest);

    LumoReqBuilder& GetBuilder() { return myBuilder; }

    // The time-outs of the ten attempts of an idle status request (ms).
    static constexpr DWORD kIdleWaits[] = {800, 800, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 0};
    // Every answer expected through the print session (ms).
    static constexpr DWORD kPrintingWait = 70000;

private:
    bool RequestTypeIV(bool isV1, const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                       int& aPacketIndex);
    bool SessionOrIdle(const LumoRecord& aRequest, Zorvik::Buf::Buffer& anAnswer,
                       int& aPacketIndex);
    // A printer-control request written into the print session.
    bool WriteIntoSession(const LumoRecord& aRequest);
    bool SendStatusDatagram(const Rida::RidaAddress& anAddress);
    // The basic status answer of the given length, composed by the handler.
    void ComposeBasicStatus(Zorvik::Buf::Buffer& anAnswer, size_t aLength, bool isV1);
    // The cache's status byte with the busy bits of a RIDA V1 print server's flow
    // control (and bit 6 cleared), kept in the cache.
    BYTE StatusOfV1();
    bool FailSession();

    LumoSession& myPrinter;
    LumoCache& myCache;
    Pm::PrinterMgr& myPrinters;
    Rida::RidaRequest myStatusRequest;
    Rida::RidaRequestV1 myStatusRequestV1;
    LumoConnection& myConnection;
    LumoNicBufStatus& myNicBufStatus;
    LumoReqBuilder myBuilder;
    // A request whose code is changed before it is sent.
    Zorvik::Buf::Buffer myRequestCopy;
};

} // namespace PmDll::Net::Lumo
