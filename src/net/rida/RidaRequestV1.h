// An outgoing status request V1: 0x10 and the number of printer-control commands in front
// of a window of at most 510 payload bytes.
#pragma once

#include "net/NetBuffer.h"
#include "winhost/types.h"

namespace PmDll::Net::Rida {

class RidaRequestV1 : public Zorvik::Net::NetBuffer {
public:
    // 10 00.
    RidaRequestV1();
    ~RidaRequestV1() override = default;

    void SetCommandCount(BYTE aCount);
    // Stores the payload length (at most the window's 510 bytes).
    void SetPayloadLength(DWORD aLength);
    DWORD GetPayloadLength() const { return myPayloadLength; }
    const BYTE* GetMessage() const { return GetData(); }
    DWORD GetTotalLength() const;

private:
    DWORD myPayloadLength = 0;
};

} // namespace PmDll::Net::Rida
