#include "net/rida/RidaRequest.h"

#include "net/rida/RidaMessages.h"
#include "net/rida/UnicastPort.h"

#include <algorithm>

namespace PmDll::Net::Rida {

RidaRequest::RidaRequest() {
    SetWindow(kHeaderV2, kMaxPayloadV2);
    BYTE* header = GetData();
    header[0] = Code::StatusReqV2;
    header[1] = kRidaMajorV2;
    header[2] = 0x00;
    PutWord(header + 3, GetUnicastPort());
    PutWord(header + 5, 0);
}

void RidaRequest::SetPayloadLength(DWORD aLength) {
    // The header must never promise more than the buffer holds.
    myPayloadLength = std::min(aLength, kMaxPayloadV2);
    PutWord(GetData() + 5, static_cast<WORD>(myPayloadLength));
    PutWord(GetData() + 3, GetUnicastPort());
}

DWORD RidaRequest::GetTotalLength() const {
    return kHeaderV2 + myPayloadLength;
}

} // namespace PmDll::Net::Rida
