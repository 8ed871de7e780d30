// One cached answer of the printer: a copy of the record, when the packet that carried it
// was parsed (calendar seconds, and the local time as "hh:mm:ss") and the packet's index.
#pragma once

#include "lumo/LumoRecord.h"
#include "net/Buffer.h"
#include "winhost/types.h"

#include <cstdint>
#include <string>

namespace PmDll::Net::Lumo {

class RspCache {
public:
    RspCache() = default;
    virtual ~RspCache() = default;
    RspCache(const RspCache&) = delete;
    RspCache& operator=(const RspCache&) = delete;

    // Takes a copy of the record's bytes (its length, never more than are there); the
    // buffer is reused, growing only when a longer answer comes.
    void Set(const LumoRecord& aRecord, int aPacketIndex, int64_t aTime, const char* aTimeText);

    LumoRecord GetRecord() const { return LumoRecord(myBuffer.GetData(), myBuffer.GetLength()); }
    const BYTE* GetData() const { return myBuffer.GetData(); }
    size_t GetLength() const { return myBuffer.GetLength(); }
    int GetPacketIndex() const { return myPacketIndex; }
    int64_t GetTime() const { return myTime; }
    const char* GetTimeText() const { return myTimeText; }
    // "CmdRsp: <command>, <n> bytes, PI: <index>, UT <time>".
    std::string ToString() const;

private:
    Zorvik::Buf::Buffer myBuffer;
    int64_t myTime = 0;
    char myTimeText[12] = "";
    int myPacketIndex = 0;
};

} // namespace PmDll::Net::Lumo
