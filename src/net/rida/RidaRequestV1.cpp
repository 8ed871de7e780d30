#include "net/rida/RidaRequestV1.h"

#include "net/rida/RidaMessages.h"

#include <algorithm>

namespace PmDll::Net::Rida {

RidaRequestV1::RidaRequestV1() {
    SetWindow(kHeaderV1, kMaxPayloadV1);
    GetData()[0] = Code::StatusReqV1;
    GetData()[1] = 0x00;
}

void RidaRequestV1::SetCommandCount(BYTE aCount) {
    GetData()[1] = aCount;
}

void RidaRequestV1::SetPayloadLength(DWORD aLength) {
    myPayloadLength = std::min(aLength, kMaxPayloadV1);
}

DWORD RidaRequestV1::GetTotalLength() const {
    return kHeaderV1 + myPayloadLength;
}

} // namespace PmDll::Net::Rida
