// What the printer-control layer sends through the printer's RIDA connection: status
// datagrams while no print session is open, and print data and printer-control requests
// on the print session. Each is true when it was sent or written. RidaLumoConnection
// carries them on a RidaNet; tests hand in a scripted one.
#pragma once

#include "printers/RidaAddress.h"
#include "winhost/types.h"

namespace PmDll::Net::Rida {
class RidaRequest;
class RidaRequestV1;
} // namespace PmDll::Net::Rida

namespace PmDll::Net::Lumo {

class LumoConnection {
public:
    virtual ~LumoConnection() = default;

    virtual bool StatusReq(const Rida::RidaAddress& anAddress,
                           const Rida::RidaRequest& aRequest) = 0;
    virtual bool StatusReqV1(const Rida::RidaAddress& anAddress,
                             const Rida::RidaRequestV1& aRequest) = 0;
    // Print data (kind 1).
    virtual bool WritePrint(const BYTE* aBytes, DWORD aSize) = 0;
    virtual bool WritePrintV1(const BYTE* aBytes, DWORD aSize) = 0;
    // A printer-control request on the print session (kind 2).
    virtual bool WriteRequest(const BYTE* aBytes, DWORD aSize) = 0;
    virtual bool WriteRequestV1(const BYTE* aBytes, DWORD aSize) = 0;
};

} // namespace PmDll::Net::Lumo
