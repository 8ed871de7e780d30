#include "lumo/RspCache.h"

#include "lumo/LumoCmd.h"

#include <cstdio>
#include <cstring>

namespace PmDll::Net::Lumo {

void RspCache::Set(const LumoRecord& aRecord, int aPacketIndex, int64_t aTime,
                   const char* aTimeText) {
    size_t length = aRecord.GetLength();
    myBuffer.SetLength(length);
    if (length)
        std::memcpy(myBuffer.GetData(), aRecord.GetData(), length);
    myPacketIndex = aPacketIndex;
    myTime = aTime;
    std::snprintf(myTimeText, sizeof myTimeText, "%.8s", aTimeText ? aTimeText : "");
}

std::string RspCache::ToString() const {
    char text[96];
    std::snprintf(text, sizeof text, "CmdRsp: %s, %d bytes, PI: %d, UT %s",
                  LumoCmd::Str(GetRecord().GetCode()).c_str(), static_cast<int>(GetLength()),
                  myPacketIndex, myTimeText);
    return text;
}

} // namespace PmDll::Net::Lumo
