#include "lumo/LumoRspParser.h"

#include "foundation/ElapsedTime.h"
#include "foundation/LogBlock.h"
#include "lumo/LumoCache.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoNicBufStatus.h"
#include "lumo/LumoRecord.h"
#include "lumo/LumoSession.h"
#include "winhost/clock.h"

#include <cstdio>
#include <cstring>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Util::LogBlock;

constexpr unsigned kDumpLine = 20;

DWORD GetDWordAt(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 |
           static_cast<DWORD>(at[2]) << 16 | static_cast<DWORD>(at[3]) << 24;
}

// The record's own bytes, for the steps that change them.
LumoRecord View(const Zorvik::Buf::Buffer& aRecord) {
    return LumoRecord(aRecord.GetData(), aRecord.GetLength());
}

} // namespace

LumoRspParser::LumoRspParser(LumoSession& aPrinter, LumoCache& aCache,
                             LumoNicBufStatus& aNicBufStatus)
    : myPrinter(aPrinter), myCache(aCache), myNicBufStatus(aNicBufStatus) {}

int64_t LumoRspParser::StampPacket(DWORD aCount, unsigned aPacketIndex, char (&aTimeText)[12]) {
    LogBlock log("LumoRspParser::SetReceivedResponse");
    int64_t now = Zorvik::Threads::NowSeconds();
    SYSTEMTIME local{};
    winhost::LocalTimeFromSeconds(now, &local);
    std::snprintf(aTimeText, sizeof aTimeText, "%02d:%02d:%02d", local.wHour % 100,
                  local.wMinute % 100, local.wSecond % 100);
    log.Write_T("%d bytes PI: %d, UT %s", static_cast<int>(aCount), static_cast<int>(aPacketIndex),
                aTimeText);
    return now;
}

bool LumoRspParser::RecordAt(const BYTE* aData, DWORD aCount, size_t anOffset,
                             unsigned aPacketIndex, size_t& aLength) {
    LumoRecord rest(aData + anOffset, aCount - anOffset);
    if (rest.IsWhole()) {
        aLength = rest.GetLengthField();
        return true;
    }
    // A length below the header would never advance the walk, one beyond the packet
    // would be read from outside it: the rest of the packet is dropped.
    LogBlock log("LumoRspParser::SetReceivedResponse");
    log.Write_E("Invalid rsp length %d at %d of %d bytes, PI %d",
                static_cast<int>(rest.GetLengthField()), static_cast<int>(anOffset),
                static_cast<int>(aCount), static_cast<int>(aPacketIndex));
    return false;
}

void LumoRspParser::SetReceivedResponseV2(const BYTE* aData, DWORD aCount, unsigned aPacketIndex) {
    char timeText[12];
    int64_t now = StampPacket(aCount, aPacketIndex, timeText);
    size_t length = 0;
    for (size_t at = 0; at < aCount && RecordAt(aData, aCount, at, aPacketIndex, length);
         at += length)
        SetCmdRsp(LumoRecord(aData + at, length), static_cast<int>(aPacketIndex), now, timeText);
}

void LumoRspParser::SetReceivedResponseV1(const BYTE* aData, DWORD aCount, unsigned aPacketIndex,
                                          bool isDatagram) {
    LogBlock log("LumoRspParser::SetReceivedResponseV1");
    char timeText[12];
    int64_t now = StampPacket(aCount, aPacketIndex, timeText);
    size_t at = isDatagram ? kV1DatagramSkip : 0;
    size_t length = 0;
    while (at < aCount && RecordAt(aData, aCount, at, aPacketIndex, length)) {
        LumoRecord record(aData + at, length);
        SetCmdRsp(record, static_cast<int>(aPacketIndex), now, timeText);
        at += length;
        WORD code = record.GetCode();
        bool isStatus = code == LumoCmd::PCR_GET_BASIC_STATUS;
        if (isStatus || code == LumoCmd::PC_RESERVE_UNIT) {
            if (aCount - at < kV1ReceiveSizeField) {
                log.Write_E("No receive size after %s, PI %d", LumoCmd::Str(code).c_str(),
                            static_cast<int>(aPacketIndex));
                if (isStatus)
                    myNicBufStatus.LostRecieveSize();
                return;
            }
            // The print server's own busy bits tell whether it has room for a whole
            // message; a reservation answer tells nothing of the buffer.
            bool isBusy = !isStatus || !record.Has(4) ||
                          (record.GetByte(4) & (LumoCmd::kBusyBits | LumoCmd::kErrorBit)) != 0;
            myNicBufStatus.UpdateRecieveSize(GetDWordAt(aData + at), isStatus, isBusy);
            at += kV1ReceiveSizeField;
        }
        if (isDatagram)
            at += kV1DatagramSkip;
    }
}

void LumoRspParser::SetCmdRsp(const LumoRecord& aRecord, int aPacketIndex, int64_t aTime,
                              const char* aTimeText) {
    LogBlock log("LumoRspParser::SetCmdRsp");
    log.Write_T(aRecord.GetData(), static_cast<unsigned>(aRecord.GetLength()), kDumpLine,
                "Size %d bytes", static_cast<int>(aRecord.GetLength()));
    LumoRecord stored = aRecord;
    switch (aRecord.GetCode()) {
    case LumoCmd::PC_GET_EXTENDED_STATUS:
    case LumoCmd::PC_GET_EXTENDED_STATUS2:
        myRecord.SetLength(aRecord.GetLength());
        std::memcpy(myRecord.GetData(), aRecord.GetData(), aRecord.GetLength());
        if (aRecord.GetCode() == LumoCmd::PC_GET_EXTENDED_STATUS)
            SetExtendedStatusCmdRsp(myRecord);
        else
            SetExtendedStatus2CmdRsp(myRecord);
        stored = View(myRecord);
        break;
    case LumoCmd::PC_GET_PRINTER_INFO:
        SetPrinterInfoCmdRsp(aRecord);
        break;
    case LumoCmd::PC_RESERVE_UNIT:
        myNicBufStatus.Reset();
        break;
    case LumoCmd::PCR_GET_BASIC_STATUS:
        SetBasicStatusCmdRsp(aRecord);
        break;
    case LumoCmd::PCR_RESET_PRINTER:
        myCache.RemoveAll();
        break;
    default:
        break;
    }
    BYTE status = aRecord.GetByte(4);
    if (!myCache.IsErrorPending() && aRecord.Has(4) && (status & LumoCmd::kErrorBit)) {
        log.Write_T("Cached error flag changed from 0x%0x to 0x%0x", myCache.GetErrorCode(),
                    status);
        myCache.SetError(status);
    }
    myCache.UpdateCmdRsp(stored, aPacketIndex, aTime, aTimeText);
}

void LumoRspParser::SetBasicStatusCmdRsp(const LumoRecord& aRecord) {
    LogBlock log("LumoRspParser::SetBasicStatusCmdRsp");
    // The short form (6 bytes) carries no block figures and no auxiliary status.
    if (!myPrinter.IsRidaV1() && myPrinter.IsPrinting() && aRecord.Has(10))
        myNicBufStatus.UpdateBlocks(aRecord.GetByte(7), aRecord.GetByte(10));
    if (aRecord.Has(5)) {
        myCache.SetChangedStatus(myCache.GetChangedStatus() | aRecord.GetByte(5));
        log.Write_T("bStatusChangedStatus: 0x%0x", myCache.GetChangedStatus());
    }
    if (aRecord.Has(4))
        myCache.SetStatus(aRecord.GetByte(4));
    if (!myPrinter.IsLumoV1() && aRecord.Has(6))
        myCache.SetAuxStatus(aRecord.GetByte(6));
}

void LumoRspParser::SetExtendedStatusCmdRsp(Zorvik::Buf::Buffer& aRecord) {
    LogBlock log("LumoRspParser::SetExtendedStatusCmdRsp");
    LumoRecord record = View(aRecord);
    if (record.Has(5)) {
        aRecord.GetData()[5] |= LumoCmd::EXTENDEDSTATUS_CHANGED;
        log.Write_T("Changed rsp Status Changed flag to 0x%0x (+ EXTENDEDSTATUS_CHANGED)",
                    aRecord.GetData()[5]);
        myCache.SetChangedStatus(myCache.GetChangedStatus() | aRecord.GetData()[5]);
        log.Write_T("Cached ChangedStatusflag changed to 0x%0x (+ extended status change)",
                    myCache.GetChangedStatus());
    }
    if (record.Has(4))
        myCache.SetStatus(record.GetByte(4));
}

void LumoRspParser::SetExtendedStatus2CmdRsp(Zorvik::Buf::Buffer& aRecord) {
    LumoRecord record = View(aRecord);
    if (myPrinter.IsPrinting() && record.Has(10))
        myNicBufStatus.UpdateBlocks(record.GetByte(7), record.GetByte(10));
    SetExtendedStatusCmdRsp(aRecord);
    if (record.Has(6))
        myCache.SetAuxStatus(record.GetByte(6));
}

void LumoRspParser::SetPrinterInfoCmdRsp(const LumoRecord& aRecord) {
    LogBlock log("LumoRspParser::SetPrinterInfoCmdRsp");
    if (myPrinter.IsLumoV1() || !aRecord.Has(14))
        return;
    if ((aRecord.GetByte(14) & LumoCmd::kDynamicInfoBits) == LumoCmd::kDynamicInfoBits) {
        myCache.SetChangedStatus(myCache.GetChangedStatus() | LumoCmd::RCF_PRINTER_DYNAMIC);
        log.Write_T("bStatusChangedStatus: 0x%0x (added RCF_PRINTER_DYNAMIC)",
                    myCache.GetChangedStatus());
    }
}

} // namespace PmDll::Net::Lumo
