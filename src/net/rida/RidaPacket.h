// A received RIDA message (a datagram, or one message of a print session). Nothing of a
// packet is read before its length is checked: Validate empties a datagram that is too
// short for its code or of the wrong version, and every reader below looks only at bytes
// that were received, whatever the packet's own length fields say.
#pragma once

#include "net/NetBuffer.h"
#include "winhost/types.h"

#include <string>

namespace PmDll::Net::Rida {

class RidaPacket {
public:
    RidaPacket() = default;
    // Room for n bytes.
    explicit RidaPacket(DWORD aRoom);
    virtual ~RidaPacket() = default;

    RidaPacket(const RidaPacket&) = default;
    RidaPacket& operator=(const RidaPacket&) = default;

    // The first byte, or 255 when the packet is empty.
    BYTE GetCode() const;
    // The first byte's address (where a message is received into).
    BYTE* GetData() { return myBuffer.GetData(); }
    const BYTE* GetData() const { return myBuffer.GetData(); }
    DWORD GetLength() const { return myBuffer.GetWindowLength(); }
    // The received length; the room grows where it is smaller.
    void SetLength(DWORD aLength);
    DWORD GetRoom() const { return myBuffer.GetCapacity(); }
    // Room for n bytes (the length stays within it).
    void Reserve(DWORD n);
    void Clear() { SetLength(0); }

    // Addresses of byte 5, byte 2 and byte 3: where the payload of a status response V2,
    // of a status response V1 and of a print status response begin. Only valid with the
    // lengths of the readers below.
    const BYTE* GetPayloadV2() const { return At(5); }
    const BYTE* GetPayloadV1() const { return At(2); }
    const BYTE* GetPrintStatusPayload() const { return At(3); }

    // For a received datagram: empties it (and returns false) when its code is not one a
    // print server sends by datagram, it is shorter than that code's minimum, or its
    // byte 1 is not the version the code needs.
    bool Validate();

    // Byte i, or 0 beyond the received bytes; a 16-bit little-endian field likewise.
    BYTE GetByte(DWORD anOffset) const;
    WORD GetWord(DWORD anOffset) const;

    // --- readers of the messages a print server sends ---

    // An alive V2 (0x25, at least 88 bytes): what it tells of the print server.
    struct AliveInfo {
        std::string name;                  // at byte 9, up to its first zero byte or the end
        BYTE ridaMajor = 0, ridaMinor = 0; // bytes 1, 2
        BYTE lumoMajor = 0, lumoMinor = 0; // bytes 0x38, 0x39 ("LUMOv")
        BYTE lumoProtMajor = 0, lumoProtMinor = 0; // bytes 0x3A, 0x3B ("LUMOProt")
        WORD rawPort = 0;                          // bytes 0x3D, 0x3E; 0: printer control
    };
    bool GetAliveV2(AliveInfo& anInfo) const;

    // An alive V1 (0x03, at least 79 bytes): the entries (the count in byte 78, as far as
    // they lie wholly within the received bytes) and the port name of entry i (its first
    // 16 bytes, zero-padded; 16 characters have no terminator).
    DWORD GetAliveV1EntryCount() const;
    std::string GetAliveV1EntryName(DWORD anEntry) const;

    // A status response V2 (0x21): the payload of the length in bytes 3 and 4, from byte
    // 5; false when the datagram does not hold that many.
    bool GetStatusPayloadV2(const BYTE*& aPayload, DWORD& aLength) const;
    // A status response V1 (0x11): the payload from byte 2 to the end.
    bool GetStatusPayloadV1(const BYTE*& aPayload, DWORD& aLength) const;
    // A device response (0x31): with bytes 5 and 6 = 02 04 and a length L >= 2 in bytes 3
    // and 4, the answer text of L - 2 bytes from byte 7, when the datagram holds it.
    bool GetDeviceAnswer(const BYTE*& anAnswer, DWORD& aLength) const;
    // A print status response of a session (0x26): the payload of the length in bytes 1
    // and 2, from byte 3, when the packet holds it.
    bool GetPrintStatus(const BYTE*& aPayload, DWORD& aLength) const;

    // The minimum length of a datagram with this code, or 0 for a code that no print
    // server sends by datagram.
    static DWORD MinimumLength(BYTE aCode);

private:
    const BYTE* At(DWORD anOffset) const { return myBuffer.GetData() + anOffset; }

    Zorvik::Net::NetBuffer myBuffer;
};

} // namespace PmDll::Net::Rida
