// The printer-control layer's sends carried on a printer's RidaNet, unchanged.
#pragma once

#include "lumo/LumoConnection.h"

namespace PmDll::Net::Rida {
class RidaNet;
}

namespace PmDll::Net::Lumo {

class RidaLumoConnection : public LumoConnection {
public:
    // The connection stays its owner's and must outlive this object.
    explicit RidaLumoConnection(Rida::RidaNet& aNet) : myNet(aNet) {}
    ~RidaLumoConnection() override = default;

    bool StatusReq(const Rida::RidaAddress& anAddress, const Rida::RidaRequest& aRequest) override;
    bool StatusReqV1(const Rida::RidaAddress& anAddress,
                     const Rida::RidaRequestV1& aRequest) override;
    bool WritePrint(const BYTE* aBytes, DWORD aSize) override;
    bool WritePrintV1(const BYTE* aBytes, DWORD aSize) override;
    bool WriteRequest(const BYTE* aBytes, DWORD aSize) override;
    bool WriteRequestV1(const BYTE* aBytes, DWORD aSize) override;

private:
    Rida::RidaNet& myNet;
};

} // namespace PmDll::Net::Lumo
