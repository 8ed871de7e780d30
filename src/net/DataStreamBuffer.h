// The byte stream of remote calls and Xcv calls: 32-bit little-endian integers, texts as
// a 32-bit byte count followed by the bytes, and raw bytes, appended at the end and read
// from a read position.
#pragma once

#include "net/Buffer.h"
#include "winhost/types.h"

#include <cstdint>
#include <string>

namespace Zorvik::Buf {

class DataStreamBuffer {
public:
    DataStreamBuffer() = default;
    virtual ~DataStreamBuffer() = default;

    // Length and read position := 0.
    void Clear();
    // The data's length := n (the buffer grows; new bytes are zero).
    void SetLength(size_t n);

    void PutInt(int32_t value);
    void PutString(const std::string& text);
    void PutBytes(const void* bytes, size_t n);

    // The next 4 bytes as an integer; 0 when fewer remain (nothing consumed then).
    int32_t GetInt();
    // The next text; an empty text, with nothing consumed, when fewer bytes remain than
    // its stored length.
    std::string GetString();
    // Copies the next n bytes if that many remain; else copies and consumes nothing.
    bool GetBytes(void* out, size_t n);
    // Read position := 0.
    void Rewind() { myReadPosition = 0; }

    BYTE* GetData() { return myData.GetData(); }
    const BYTE* GetData() const { return myData.GetData(); }
    size_t GetLength() const { return myData.GetLength(); }
    size_t GetReadPosition() const { return myReadPosition; }
    size_t Remaining() const { return GetLength() - myReadPosition; }

private:
    Buffer myData;
    uint32_t myReadPosition = 0;
};

} // namespace Zorvik::Buf
