// A byte buffer with a window: the bytes in front of the window are room for a protocol
// header, the window holds the payload. The RIDA packets are built on it.
#pragma once

#include "net/Buffer.h"
#include "winhost/types.h"

namespace Zorvik::Net {

class NetBuffer {
public:
    NetBuffer() = default;
    virtual ~NetBuffer() = default;

    NetBuffer(const NetBuffer&) = default;
    NetBuffer& operator=(const NetBuffer&) = default;

    // The allocated size.
    DWORD GetCapacity() const { return static_cast<DWORD>(myBuffer.GetSize()); }
    // Allocates exactly n bytes (keeping what fits); the window shrinks to fit inside.
    void Resize(DWORD n);
    DWORD GetOffset() const { return myOffset; }
    DWORD GetWindowLength() const { return myLength; }
    // The first byte of the window.
    BYTE* GetPayload() { return myBuffer.GetData() + myOffset; }
    const BYTE* GetPayload() const { return myBuffer.GetData() + myOffset; }
    // Grows the buffer to offset + length where it is smaller, moves the window's bytes
    // (as many as the new window holds) to the new offset, and sets the window.
    void SetWindow(DWORD anOffset, DWORD aLength);

    // The whole buffer from its first byte (header room included).
    BYTE* GetData() { return myBuffer.GetData(); }
    const BYTE* GetData() const { return myBuffer.GetData(); }

private:
    Buf::Buffer myBuffer;
    DWORD myOffset = 0;
    DWORD myLength = 0;
};

} // namespace Zorvik::Net
