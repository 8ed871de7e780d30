// Where the dispatchers hand the printer-control answers that arrive by datagram: the
// status responses V2 and V1. The printer-control table takes them; the dispatchers know
// it only through this interface, and a test hands them one of its own.
#pragma once

#include "printers/PrinterID.h"
#include "winhost/types.h"

namespace PmDll::Net::Rida {

class LumoResponseSink {
public:
    virtual ~LumoResponseSink() = default;

    // The payload after the response's RIDA header (byte 5 on for V2, with the header's
    // length; byte 2 on for V1, to the end of the datagram), the identity of the sender
    // and the packet index. The payload is valid only during the call.
    virtual void SetReceivedResponse(const BYTE* aPayload, DWORD aLength, const Pm::PrinterID& anID,
                                     unsigned aPacketIndex) = 0;
    virtual void SetReceivedResponseV1(const BYTE* aPayload, DWORD aLength,
                                       const Pm::PrinterID& anID, unsigned aPacketIndex) = 0;
};

} // namespace PmDll::Net::Rida
