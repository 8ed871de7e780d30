#include "lumo/RidaLumoConnection.h"

#include "net/rida/RidaNet.h"

namespace PmDll::Net::Lumo {

bool RidaLumoConnection::StatusReq(const Rida::RidaAddress& anAddress,
                                   const Rida::RidaRequest& aRequest) {
    return myNet.StatusReq(anAddress, aRequest);
}

bool RidaLumoConnection::StatusReqV1(const Rida::RidaAddress& anAddress,
                                     const Rida::RidaRequestV1& aRequest) {
    return myNet.StatusReqV1(anAddress, aRequest);
}

bool RidaLumoConnection::WritePrint(const BYTE* aBytes, DWORD aSize) {
    return myNet.WritePrint(aBytes, aSize);
}

bool RidaLumoConnection::WritePrintV1(const BYTE* aBytes, DWORD aSize) {
    return myNet.WritePrintV1(aBytes, aSize);
}

bool RidaLumoConnection::WriteRequest(const BYTE* aBytes, DWORD aSize) {
    return myNet.WriteRequest(aBytes, aSize);
}

bool RidaLumoConnection::WriteRequestV1(const BYTE* aBytes, DWORD aSize) {
    return myNet.WriteRequestV1(aBytes, aSize);
}

} // namespace PmDll::Net::Lumo
