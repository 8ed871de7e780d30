#include "lumo/LumoReqBuilder.h"

#include "foundation/LogBlock.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoRecord.h"
#include "net/rida/RidaMessages.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"

#include <algorithm>
#include <cstring>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Util::LogBlock;

constexpr unsigned kDumpLine = 20;

} // namespace

void LumoReqBuilder::AddReq(const LumoRecord& aRequest) {
    WORD code = aRequest.GetCode();
    if (!LumoCmd::IsRefresh(code))
        return;
    if (std::find(myPending.begin(), myPending.end(), code) != myPending.end())
        return;
    LogBlock log("LumoReqBuilder::AddReq");
    log.Write_T("Add LUMO cmd: %s", LumoCmd::Str(code).c_str());
    myPending.push_back(code);
}

bool LumoReqBuilder::BundleCommands(const LumoRecord& aRequest, BYTE* anOutput, WORD aMaxSize,
                                    WORD& aTotal, BYTE& aCount) {
    LogBlock log("LumoReqBuilder::BundleCommands");
    WORD length = aRequest.GetLengthField();
    if (length > aMaxSize) {
        log.Write_E("Command size %d > max size %d", static_cast<int>(length),
                    static_cast<int>(aMaxSize));
        return false;
    }
    // The handler passes whole requests only; what is not there is never copied.
    size_t copied = aRequest.GetLength();
    std::memcpy(anOutput, aRequest.GetData(), copied);
    std::memset(anOutput + copied, 0, length - copied);
    log.Write_T("Add LUMO cmd: %s", LumoCmd::Str(aRequest.GetCode()).c_str());
    aTotal = length;
    aCount = 1;
    for (WORD code : myPending) {
        if (code == aRequest.GetCode())
            continue;
        if (aTotal + LumoRecord::kHeader > aMaxSize)
            break;
        Rida::PutWord(anOutput + aTotal, code);
        Rida::PutWord(anOutput + aTotal + 2, static_cast<WORD>(LumoRecord::kHeader));
        log.Write_T("Add LUMO cmd: %s", LumoCmd::Str(code).c_str());
        aTotal = static_cast<WORD>(aTotal + LumoRecord::kHeader);
        ++aCount;
    }
    myPending.clear();
    log.Write_T(anOutput, aTotal, kDumpLine,
                "Send %d bytes for LUMO cmd: %s (and bundled commands)", static_cast<int>(aTotal),
                LumoCmd::Str(aRequest.GetCode()).c_str());
    return true;
}

void LumoReqBuilder::BuildRequestV2(const LumoRecord& aRequest, Rida::RidaRequest& aRidaRequest) {
    WORD total = 0;
    BYTE count = 0;
    if (!BundleCommands(aRequest, aRidaRequest.GetPayload(), static_cast<WORD>(Rida::kMaxPayloadV2),
                        total, count))
        total = 0;
    aRidaRequest.SetPayloadLength(total);
}

void LumoReqBuilder::BuildRequestV1(const LumoRecord& aRequest, Rida::RidaRequestV1& aRidaRequest) {
    WORD total = 0;
    BYTE count = 0;
    if (!BundleCommands(aRequest, aRidaRequest.GetPayload(), static_cast<WORD>(Rida::kMaxPayloadV1),
                        total, count)) {
        total = 0;
        count = 0;
    }
    aRidaRequest.SetPayloadLength(total);
    aRidaRequest.SetCommandCount(count);
}

} // namespace PmDll::Net::Lumo
