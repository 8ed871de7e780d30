// Splits a received packet of printer-control answers into its records, takes from the
// status answers what the flow control and the cached printer state need, and stores
// every record in the cache. Three layouts: RIDA V2 (records back to back, datagram or
// print session), RIDA V1 on the print session (a 4-byte receive buffer size after every
// basic status and reservation answer) and RIDA V1 by datagram (as the session, but 2
// bytes skipped at the start and after every record).
//
// Nothing is read beyond a record: a field a short record does not carry has no effect,
// the record is cached all the same, and a record that is not whole ends the walk.
// Callers hold the printer's monitor.
#pragma once

#include "net/Buffer.h"
#include "winhost/types.h"

#include <cstdint>

namespace PmDll::Net::Lumo {

class LumoCache;
class LumoNicBufStatus;
class LumoRecord;
class LumoSession;

class LumoRspParser {
public:
    // All three stay their owner's.
    LumoRspParser(LumoSession& aPrinter, LumoCache& aCache, LumoNicBufStatus& aNicBufStatus);
    virtual ~LumoRspParser() = default;
    LumoRspParser(const LumoRspParser&) = delete;
    LumoRspParser& operator=(const LumoRspParser&) = delete;

    void SetReceivedResponseV2(const BYTE* aData, DWORD aCount, unsigned aPacketIndex);
    void SetReceivedResponseV1(const BYTE* aData, DWORD aCount, unsigned aPacketIndex,
                               bool isDatagram);
    // One whole record: its effects on the flow control and the printer state, then into
    // the cache.
    void SetCmdRsp(const LumoRecord& aRecord, int aPacketIndex, int64_t aTime,
                   const char* aTimeText);

    void SetBasicStatusCmdRsp(const LumoRecord& aRecord);
    // The extended status answers get the extended-status flag in their own byte 5.
    void SetExtendedStatusCmdRsp(Zorvik::Buf::Buffer& aRecord);
    void SetExtendedStatus2CmdRsp(Zorvik::Buf::Buffer& aRecord);
    void SetPrinterInfoCmdRsp(const LumoRecord& aRecord);

    static constexpr DWORD kV1ReceiveSizeField = 4;
    static constexpr DWORD kV1DatagramSkip = 2;

private:
    // The time of a packet, and its local time as "hh:mm:ss"; written to the log.
    int64_t StampPacket(DWORD aCount, unsigned aPacketIndex, char (&aTimeText)[12]);
    // The record at anOffset if it is whole; false (logged) ends the walk.
    bool RecordAt(const BYTE* aData, DWORD aCount, size_t anOffset, unsigned aPacketIndex,
                  size_t& aLength);

    LumoSession& myPrinter;
    LumoCache& myCache;
    LumoNicBufStatus& myNicBufStatus;
    // The copy of an extended status answer whose flags are changed before it is cached.
    Zorvik::Buf::Buffer myRecord;
};

} // namespace PmDll::Net::Lumo
