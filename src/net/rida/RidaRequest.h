// An outgoing status request V2: a 7-byte header (20 03 00, the unicast port, the payload
// length) in front of a window of at most 1465 payload bytes, where the printer-control
// layer writes its commands.
#pragma once

#include "net/NetBuffer.h"
#include "winhost/types.h"

namespace PmDll::Net::Rida {

class RidaRequest : public Zorvik::Net::NetBuffer {
public:
    // The header with the current unicast port and a length of 0.
    RidaRequest();
    ~RidaRequest() override = default;

    // Stores the payload length (at most the window's 1465 bytes), writes it into bytes 5
    // and 6, and the current unicast port into bytes 3 and 4 again.
    void SetPayloadLength(DWORD aLength);
    DWORD GetPayloadLength() const { return myPayloadLength; }
    // The whole message, header first, of GetTotalLength bytes.
    const BYTE* GetMessage() const { return GetData(); }
    DWORD GetTotalLength() const;

private:
    DWORD myPayloadLength = 0;
};

} // namespace PmDll::Net::Rida
