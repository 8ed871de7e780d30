#include "net/rida/RidaMessages.h"

namespace PmDll::Net::Rida {

std::array<BYTE, 5> MakePingV2(WORD aUnicastPort) {
    std::array<BYTE, 5> m{Code::PingV2, kRidaMajorV2, 0x00, 0, 0};
    PutWord(&m[3], aUnicastPort);
    return m;
}

std::array<BYTE, 1> MakePingV1() {
    return {Code::PingV1};
}

std::array<BYTE, 9> MakeDeviceRequest() {
    std::array<BYTE, 9> m{Code::DeviceReq, kRidaMajorV2, 0x00, 0, 0, 0, 0, 0x02, 0x04};
    PutWord(&m[3], kRidaPort);
    PutWord(&m[5], 2);
    return m;
}

std::array<BYTE, 4> MakePrintHeader(bool isV1, PrintKind aKind, WORD aLength) {
    std::array<BYTE, 4> m{isV1 ? Code::PrintDataV1 : Code::PrintDataV2, static_cast<BYTE>(aKind), 0,
                          0};
    PutWord(&m[2], aLength);
    return m;
}

std::array<BYTE, 4> MakeEndOfJob(bool isV1) {
    return {isV1 ? Code::EndOfJobV1 : Code::EndOfJobV2, 0x01, 0x00, 0x00};
}

} // namespace PmDll::Net::Rida
