#include "lumo/LumoReqHandler.h"

#include "foundation/BlockTrace.h"
#include "lumo/LumoCache.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoConnection.h"
#include "lumo/LumoNicBufStatus.h"
#include "lumo/LumoRecord.h"
#include "lumo/LumoSession.h"
#include "net/rida/RidaMessages.h"
#include "printers/PrinterMgr.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Buf::Buffer;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

constexpr unsigned kDumpLine = 20;
constexpr size_t kShortBasicStatus = 6;
constexpr size_t kLongBasicStatus = 12;
constexpr size_t kExtendedStatus = 24;
// The extended status data: bytes 12 to 29 of extended status 2, 6 to 23 of extended
// status.
constexpr size_t kExtendedData = 18;
constexpr size_t kExtendedDataV2 = 12;
constexpr size_t kExtendedDataV1 = 6;

// The overlays write only into bytes the answer has: a cached answer may be short.
void SetByte(Buffer& anAnswer, size_t anOffset, BYTE aValue) {
    if (anOffset < anAnswer.GetLength())
        anAnswer.GetData()[anOffset] = aValue;
}

LumoRecord View(const Buffer& aBuffer) {
    return LumoRecord(aBuffer.GetData(), aBuffer.GetLength());
}

// Bits 0x0C of byte 4 set while the print server has no free block (byte 7 is 0).
void SetBusyByFreeBlocks(Buffer& anAnswer) {
    LumoRecord answer = View(anAnswer);
    if (!answer.Has(7) || !answer.Has(4))
        return;
    BYTE status = answer.GetByte(4);
    status = answer.GetByte(7) == 0 ? status | LumoCmd::kBusyBits
                                    : status & static_cast<BYTE>(~LumoCmd::kBusyBits);
    SetByte(anAnswer, 4, status);
}

// An extended status 2 answer as the extended status answer it stands for: code 0xA0A0,
// 24 bytes, the extended status data moved down to byte 6. A short answer gets zeros
// where it has no data, so that the language monitor always reads the layout it asked
// for.
void CutBackExtendedStatus(Buffer& anAnswer) {
    SetBusyByFreeBlocks(anAnswer);
    LumoRecord whole = View(anAnswer);
    BYTE cut[kExtendedStatus] = {};
    Rida::PutWord(cut, LumoCmd::PC_GET_EXTENDED_STATUS);
    Rida::PutWord(cut + 2, static_cast<WORD>(kExtendedStatus));
    cut[4] = whole.GetByte(4);
    cut[5] = whole.GetByte(5);
    for (size_t i = 0; i < kExtendedData; ++i)
        cut[kExtendedDataV1 + i] = whole.GetByte(kExtendedDataV2 + i);
    anAnswer.SetLength(kExtendedStatus);
    std::memcpy(anAnswer.GetData(), cut, kExtendedStatus);
}

} // namespace

LumoReqHandler::LumoReqHandler(LumoSession& aPrinter, LumoCache& aCache, Pm::PrinterMgr& aPrinters,
                               LumoConnection& aConnection, LumoNicBufStatus& aNicBufStatus)
    : myPrinter(aPrinter), myCache(aCache), myPrinters(aPrinters), myConnection(aConnection),
      myNicBufStatus(aNicBufStatus) {}

bool LumoReqHandler::Request(const LumoRecord& aWritten, Buffer& anAnswer, int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::Request");
    aPacketIndex = 0;
    WORD code = aWritten.GetCode();
    if (!aWritten.IsWhole()) {
        trace.Write_E("Invalid request %d bytes, length %d", static_cast<int>(aWritten.GetSize()),
                      static_cast<int>(aWritten.GetLengthField()));
        SetErrorRsp(code, LumoCmd::kUnknownCommand, anAnswer);
        return true;
    }
    LumoRecord request(aWritten.GetData(), aWritten.GetLengthField());
    if (!myPrinter.IsPrinting() && LumoCmd::NeedsReservation(code)) {
        trace.Write_E("Reservation needed for %s", LumoCmd::Str(code).c_str());
        SetErrorRsp(code, LumoCmd::kReservationNeeded, anAnswer);
        return true;
    }
    bool answered = myPrinter.IsLumoV1() && !myPrinter.IsRidaV1()
                        ? RequestTransformed(request, anAnswer, aPacketIndex)
                        : RequestByType(request, anAnswer, aPacketIndex);
    if (!answered) {
        trace.Write_T("Request net error for command %s", LumoCmd::Str(code).c_str());
        return false;
    }
    if (myCache.IsErrorPending() && AddErrorStatus(anAnswer, myCache.GetErrorCode()))
        myCache.ClearError();
    return true;
}

bool LumoReqHandler::RequestTransformed(const LumoRecord& aRequest, Buffer& anAnswer,
                                        int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTransformed");
    LumoRecord request = aRequest;
    if (aRequest.GetCode() == LumoCmd::PC_GET_EXTENDED_STATUS) {
        trace.Write_T("Transform request %s - > %s",
                      LumoCmd::Str(LumoCmd::PC_GET_EXTENDED_STATUS).c_str(),
                      LumoCmd::Str(LumoCmd::PC_GET_EXTENDED_STATUS2).c_str());
        myRequestCopy.SetLength(aRequest.GetLength());
        std::memcpy(myRequestCopy.GetData(), aRequest.GetData(), aRequest.GetLength());
        Rida::PutWord(myRequestCopy.GetData(), LumoCmd::PC_GET_EXTENDED_STATUS2);
        request = View(myRequestCopy);
    }
    if (!RequestByType(request, anAnswer, aPacketIndex))
        return false;
    if (request.GetCode() == LumoCmd::PC_GET_EXTENDED_STATUS2) {
        trace.Write_T("Transform response %s - > %s",
                      LumoCmd::Str(LumoCmd::PC_GET_EXTENDED_STATUS2).c_str(),
                      LumoCmd::Str(LumoCmd::PC_GET_EXTENDED_STATUS).c_str());
        CutBackExtendedStatus(anAnswer);
    } else if (request.GetCode() == LumoCmd::PCR_GET_BASIC_STATUS &&
               anAnswer.GetLength() >= kShortBasicStatus) {
        SetBusyByFreeBlocks(anAnswer);
        Rida::PutWord(anAnswer.GetData() + 2, static_cast<WORD>(kShortBasicStatus));
        anAnswer.SetLength(kShortBasicStatus);
    }
    return true;
}

bool LumoReqHandler::RequestByType(const LumoRecord& aRequest, Buffer& anAnswer,
                                   int& aPacketIndex) {
    bool isV1 = myPrinter.IsRidaV1();
    switch (LumoCmd::GetType(aRequest.GetCode())) {
    case LumoCmd::Type::PrintData:
        return RequestPrint(aRequest, anAnswer);
    case LumoCmd::Type::TypeI:
        return isV1 ? RequestTypeI_V1(aRequest, anAnswer, aPacketIndex)
                    : RequestTypeI_V2(aRequest, anAnswer, aPacketIndex);
    case LumoCmd::Type::TypeII:
        return RequestTypeII(aRequest, anAnswer, aPacketIndex);
    case LumoCmd::Type::TypeIII:
        return RequestTypeIII(aRequest, anAnswer, aPacketIndex);
    case LumoCmd::Type::TypeIV:
        return isV1 ? RequestTypeIV_V1(aRequest, anAnswer, aPacketIndex)
                    : RequestTypeIV_V2(aRequest, anAnswer, aPacketIndex);
    case LumoCmd::Type::TypeV:
        return RequestTypeV(aRequest, anAnswer, aPacketIndex);
    case LumoCmd::Type::None:
        break;
    }
    LogBlock log("LumoReqHandler::RequestByType");
    log.Write_E("Unknown type of command 0x%04x", static_cast<unsigned>(aRequest.GetCode()));
    SetErrorRsp(aRequest.GetCode(), LumoCmd::kUnknownCommand, anAnswer);
    return true;
}

bool LumoReqHandler::RequestPrint(const LumoRecord& aRequest, Buffer& anAnswer) {
    BlockTrace trace("LumoReqHandler::RequestPrint");
    anAnswer.SetLength(0);
    DWORD length = static_cast<DWORD>(aRequest.GetLength());
    bool isV1 = myPrinter.IsRidaV1();
    bool written = isV1 ? myConnection.WritePrintV1(aRequest.GetData(), length)
                        : myConnection.WritePrint(aRequest.GetData(), length);
    if (!written) {
        trace.Write_E("Error while printing data %d bytes", static_cast<int>(length));
        myPrinter.SetConnectionError(true);
        return false;
    }
    if (isV1)
        myNicBufStatus.SentBufferSize(length);
    else
        myNicBufStatus.SentBuffer();
    return true;
}

BYTE LumoReqHandler::StatusOfV1() {
    BYTE status = myCache.GetStatus();
    if (myNicBufStatus.CheckRoom())
        status &= static_cast<BYTE>(~LumoCmd::kBusyBits);
    else
        status |= LumoCmd::kBusyBits;
    status &= static_cast<BYTE>(~LumoCmd::kV1ClearedBit);
    myCache.SetStatus(status);
    return status;
}

void LumoReqHandler::ComposeBasicStatus(Buffer& anAnswer, size_t aLength, bool isV1) {
    // Every byte of a composed answer is written: the buffer may hold an older answer.
    anAnswer.SetLength(aLength);
    std::memset(anAnswer.GetData(), 0, aLength);
    Rida::PutWord(anAnswer.GetData(), LumoCmd::PCR_GET_BASIC_STATUS);
    Rida::PutWord(anAnswer.GetData() + 2, static_cast<WORD>(aLength));
    if (!myCache.IsErrorPending()) {
        if (isV1) {
            SetByte(anAnswer, 4, StatusOfV1());
        } else {
            SetByte(anAnswer, 7, myNicBufStatus.Check());
            SetByte(anAnswer, 4, myCache.GetStatus());
            SetByte(anAnswer, 6, myCache.GetAuxStatus());
        }
    }
    SetByte(anAnswer, 5, myCache.GetChangedStatus());
}

bool LumoReqHandler::RequestTypeI_V1(const LumoRecord& aRequest, Buffer& anAnswer,
                                     int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTypeI_V1");
    if (aRequest.GetCode() == LumoCmd::PCR_GET_BASIC_STATUS) {
        ComposeBasicStatus(anAnswer, kShortBasicStatus, true);
        return true;
    }
    if (aRequest.GetCode() == LumoCmd::PCR_RESET_PRINTER) {
        myCache.RemoveAll();
        myCache.SetChangedStatus(0);
    }
    return PrintingStatusRequest(aRequest, anAnswer, aPacketIndex);
}

bool LumoReqHandler::RequestTypeI_V2(const LumoRecord& aRequest, Buffer& anAnswer,
                                     int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTypeI_V2");
    if (aRequest.GetCode() == LumoCmd::PCR_GET_BASIC_STATUS) {
        ComposeBasicStatus(anAnswer, kLongBasicStatus, false);
        return true;
    }
    if (aRequest.GetCode() == LumoCmd::PCR_RESET_PRINTER) {
        myCache.RemoveAll();
        myCache.SetChangedStatus(0);
    }
    return PrintingStatusRequest(aRequest, anAnswer, aPacketIndex);
}

bool LumoReqHandler::SessionOrIdle(const LumoRecord& aRequest, Buffer& anAnswer,
                                   int& aPacketIndex) {
    return myPrinter.IsPrinting() ? PrintingStatusRequest(aRequest, anAnswer, aPacketIndex)
                                  : IdleStatusRequest(aRequest, anAnswer, aPacketIndex);
}

bool LumoReqHandler::RequestTypeII(const LumoRecord& aRequest, Buffer& anAnswer,
                                   int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTypeII");
    return SessionOrIdle(aRequest, anAnswer, aPacketIndex);
}

bool LumoReqHandler::RequestTypeIII(const LumoRecord& aRequest, Buffer& anAnswer,
                                    int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTypeIII");
    if (!SessionOrIdle(aRequest, anAnswer, aPacketIndex))
        return false;
    LumoRecord answer = View(anAnswer);
    if (aRequest.GetCode() == LumoCmd::PC_GET_PRINTER_INFO && !myPrinter.IsLumoV1() &&
        answer.Has(14) &&
        (answer.GetByte(14) & LumoCmd::kDynamicInfoBits) == LumoCmd::kDynamicInfoBits) {
        myCache.SetChangedStatus(myCache.GetChangedStatus() &
                                 static_cast<BYTE>(~LumoCmd::RCF_PRINTER_DYNAMIC));
        trace.Write_T("bStatusChangedStatus: 0x%0x (removed RCF_PRINTER_DYNAMIC)",
                      myCache.GetChangedStatus());
    }
    return true;
}

bool LumoReqHandler::RequestTypeIV_V1(const LumoRecord& aRequest, Buffer& anAnswer,
                                      int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTypeIV_V1");
    return RequestTypeIV(true, aRequest, anAnswer, aPacketIndex);
}

bool LumoReqHandler::RequestTypeIV_V2(const LumoRecord& aRequest, Buffer& anAnswer,
                                      int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTypeIV_V2");
    return RequestTypeIV(false, aRequest, anAnswer, aPacketIndex);
}

bool LumoReqHandler::RequestTypeIV(bool isV1, const LumoRecord& aRequest, Buffer& anAnswer,
                                   int& aPacketIndex) {
    LogBlock log("LumoReqHandler::RequestTypeIV");
    if (!myPrinter.IsPrinting())
        return IdleStatusRequest(aRequest, anAnswer, aPacketIndex);
    anAnswer.SetLength(0);
    std::string command = LumoCmd::Str(aRequest.GetCode());
    if (!myCache.Get(aRequest, anAnswer, aPacketIndex)) {
        log.Write_T("No response yet for %s, waiting ...", command.c_str());
        // The printer pushes some status answers during a job, but not every one: the
        // query goes to it, rather than waiting for something that never comes.
        if (!WriteIntoSession(aRequest)) {
            log.Write_E("Failed to send %s", command.c_str());
            return FailSession();
        }
        myCache.WaitForCmdRsp(aRequest, kPrintingWait);
        if (!myCache.Get(aRequest, anAnswer, aPacketIndex)) {
            log.Write_E("No response for %s after waiting", command.c_str());
            return FailSession();
        }
    }
    ClearChangedStatusBit(aRequest);
    BYTE flags = myCache.GetChangedStatus() & static_cast<BYTE>(~LumoCmd::EXTENDEDSTATUS_CHANGED);
    if (myCache.IsErrorPending())
        return true;
    if (isV1 && aRequest.GetCode() == LumoCmd::PC_GET_EXTENDED_STATUS) {
        SetByte(anAnswer, 4, StatusOfV1());
        SetByte(anAnswer, 5, flags);
    } else if (!isV1 && aRequest.GetCode() == LumoCmd::PC_GET_EXTENDED_STATUS2) {
        SetByte(anAnswer, 7, myNicBufStatus.GetFreeBlocks());
        SetByte(anAnswer, 4, myCache.GetStatus());
        SetByte(anAnswer, 6, myCache.GetAuxStatus());
        SetByte(anAnswer, 5, flags);
    }
    return true;
}

bool LumoReqHandler::RequestTypeV(const LumoRecord& aRequest, Buffer& anAnswer, int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::RequestTypeV");
    return SessionOrIdle(aRequest, anAnswer, aPacketIndex);
}

void LumoReqHandler::ClearChangedStatusBit(const LumoRecord& aRequest) {
    LogBlock log("LumoReqHandler::ClearChangedStatusBit");
    BYTE bit = LumoCmd::ChangedStatusBit(aRequest.GetCode());
    if (bit == 0)
        log.Write_E("Unhandled command %04x", static_cast<unsigned>(aRequest.GetCode()));
    myCache.SetChangedStatus(myCache.GetChangedStatus() & static_cast<BYTE>(~bit));
    log.Write_T("ChangedStatusFlag changed to 0x%0x", myCache.GetChangedStatus());
}

bool LumoReqHandler::WriteIntoSession(const LumoRecord& aRequest) {
    DWORD length = static_cast<DWORD>(aRequest.GetLength());
    return myPrinter.IsRidaV1() ? myConnection.WriteRequestV1(aRequest.GetData(), length)
                                : myConnection.WriteRequest(aRequest.GetData(), length);
}

bool LumoReqHandler::FailSession() {
    myPrinter.SetConnectionError(true);
    return false;
}

bool LumoReqHandler::PrintingStatusRequest(const LumoRecord& aRequest, Buffer& anAnswer,
                                           int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::PrintingStatusRequest");
    anAnswer.SetLength(0);
    myCache.Remove(aRequest);
    std::string command = LumoCmd::Str(aRequest.GetCode());
    if (WriteIntoSession(aRequest)) {
        myCache.WaitForCmdRsp(aRequest, kPrintingWait);
        if (myCache.Get(aRequest, anAnswer, aPacketIndex))
            return true;
        trace.Write_E("No response for %s", command.c_str());
    } else {
        trace.Write_E("Failed to send %s", command.c_str());
    }
    return FailSession();
}

bool LumoReqHandler::SendStatusDatagram(const Rida::RidaAddress& anAddress) {
    return myPrinter.IsRidaV1() ? myConnection.StatusReqV1(anAddress, myStatusRequestV1)
                                : myConnection.StatusReq(anAddress, myStatusRequest);
}

bool LumoReqHandler::IdleStatusRequest(const LumoRecord& aRequest, Buffer& anAnswer,
                                       int& aPacketIndex) {
    BlockTrace trace("LumoReqHandler::IdleStatusRequest");
    DWORD maxAge = LumoCmd::MaxCacheAge(aRequest.GetCode());
    anAnswer.SetLength(0);
    if (maxAge > 0 && myCache.Get(aRequest, maxAge, anAnswer, aPacketIndex)) {
        myBuilder.AddReq(aRequest);
        return true;
    }
    myCache.Remove(aRequest);
    if (myPrinter.IsRidaV1())
        myBuilder.BuildRequestV1(aRequest, myStatusRequestV1);
    else
        myBuilder.BuildRequestV2(aRequest, myStatusRequest);
    Rida::RidaAddress address = myPrinters.GetPrinterID(myPrinter.GetID());
    std::string command = LumoCmd::Str(aRequest.GetCode());
    int attempt = 0;
    for (; attempt < static_cast<int>(std::size(kIdleWaits)); ++attempt) {
        if (!SendStatusDatagram(address)) {
            trace.Write_T("Failed to send request to %s", address.GetAddress().c_str());
            break;
        }
        myCache.WaitForCmdRsp(aRequest, kIdleWaits[attempt]);
        if (myCache.Get(aRequest, anAnswer, aPacketIndex))
            return true;
        trace.Write_T("No response for %s, [%d]", command.c_str(), attempt);
    }
    trace.Write_T("Failed to get response for %s on %d atempts", command.c_str(), attempt);
    myPrinters.FailedNetPrinter(myPrinter.GetID());
    return false;
}

void LumoReqHandler::SetErrorRsp(WORD aCode, BYTE anError, Buffer& anAnswer) {
    LogBlock log("LumoReqHandler::SetErrorRsp");
    anAnswer.SetLength(kShortBasicStatus);
    BYTE* answer = anAnswer.GetData();
    Rida::PutWord(answer, aCode);
    Rida::PutWord(answer + 2, static_cast<WORD>(kShortBasicStatus));
    answer[4] = anError;
    answer[5] = 0;
    log.Write_T(answer, kShortBasicStatus, kDumpLine, "Error rsp for %s",
                LumoCmd::Str(aCode).c_str());
}

bool LumoReqHandler::AddErrorStatus(Buffer& anAnswer, BYTE anError) {
    LogBlock log("LumoReqHandler::AddErrorStatus");
    if (anAnswer.GetLength() < kShortBasicStatus)
        return false;
    WORD code = View(anAnswer).GetCode();
    std::string command = LumoCmd::Str(code);
    bool keptOut = code == LumoCmd::PC_GET_INPUT_STATUS ||
                   code == LumoCmd::PC_GET_EXTENDED_STATUS2 || code == LumoCmd::PCR_RELEASE_UNIT;
    if (keptOut && anError == LumoCmd::EC_NOT_RESERVED) {
        log.Write_T("err == EC_NOT_RESERVED for %s", command.c_str());
        return true;
    }
    log.Write_T("Error code for %s changed from 0x%0x to 0x%0x", command.c_str(),
                anAnswer.GetData()[4], anError);
    anAnswer.GetData()[4] = anError;
    return true;
}

} // namespace PmDll::Net::Lumo
