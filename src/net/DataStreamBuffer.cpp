#include "net/DataStreamBuffer.h"

#include <cstring>

namespace Zorvik::Buf {

void DataStreamBuffer::Clear() {
    myData.SetLength(0);
    myReadPosition = 0;
}

void DataStreamBuffer::SetLength(size_t n) {
    size_t old = myData.GetLength();
    myData.SetLength(n);
    if (n > old)
        std::memset(myData.GetData() + old, 0, n - old);
    if (myReadPosition > n)
        myReadPosition = static_cast<uint32_t>(n);
}

void DataStreamBuffer::PutInt(int32_t value) {
    auto v = static_cast<uint32_t>(value);
    BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                     static_cast<BYTE>(v >> 24)};
    myData.Append(bytes, sizeof bytes);
}

void DataStreamBuffer::PutString(const std::string& text) {
    PutInt(static_cast<int32_t>(text.size()));
    PutBytes(text.data(), text.size());
}

void DataStreamBuffer::PutBytes(const void* bytes, size_t n) {
    if (n)
        myData.Append(bytes, n);
}

int32_t DataStreamBuffer::GetInt() {
    BYTE b[4];
    if (!GetBytes(b, sizeof b))
        return 0;
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
}

std::string DataStreamBuffer::GetString() {
    if (Remaining() < 4)
        return std::string();
    const BYTE* p = GetData() + myReadPosition;
    uint32_t length =
        uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    // The length is checked against what is there before anything is taken or allocated.
    if (length > Remaining() - 4)
        return std::string();
    std::string text(reinterpret_cast<const char*>(p + 4), length);
    myReadPosition += 4 + length;
    return text;
}

bool DataStreamBuffer::GetBytes(void* out, size_t n) {
    if (n > Remaining())
        return false;
    if (n)
        std::memcpy(out, GetData() + myReadPosition, n);
    myReadPosition += static_cast<uint32_t>(n);
    return true;
}

} // namespace Zorvik::Buf
