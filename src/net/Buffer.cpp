#include "net/Buffer.h"

#include <algorithm>
#include <cstring>

namespace Zorvik::Buf {

Buffer::Buffer(const WCHAR* text) {
    size_t characters = 0;
    if (text)
        while (text[characters])
            ++characters;
    SetLength(2 * characters + 2);
    if (text)
        std::memcpy(myData.get(), text, 2 * characters);
    myData[2 * characters] = 0;
    myData[2 * characters + 1] = 0;
}

Buffer::Buffer(const Buffer& other) {
    *this = other;
}

Buffer& Buffer::operator=(const Buffer& other) {
    if (this != &other) {
        std::unique_ptr<BYTE[]> copy(other.mySize ? new BYTE[other.mySize] : nullptr);
        if (other.mySize)
            std::memcpy(copy.get(), other.myData.get(), other.mySize);
        myData = std::move(copy);
        mySize = other.mySize;
        myLength = other.myLength;
    }
    return *this;
}

Buffer::Buffer(Buffer&& other) noexcept {
    *this = std::move(other);
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        myData = std::move(other.myData);
        mySize = other.mySize;
        myLength = other.myLength;
        other.mySize = other.myLength = 0;
    }
    return *this;
}

void Buffer::SetSize(size_t n) {
    std::unique_ptr<BYTE[]> bytes(n ? new BYTE[n]() : nullptr);
    if (n && myData)
        std::memcpy(bytes.get(), myData.get(), std::min(n, mySize));
    myData = std::move(bytes);
    mySize = n;
    myLength = std::min(myLength, n);
}

void Buffer::SetLength(size_t n) {
    if (n > mySize)
        SetSize(n);
    myLength = n;
}

void Buffer::Append(const void* bytes, size_t n) {
    if (n == 0)
        return;
    size_t old = myLength;
    if (old + n > mySize)
        SetSize(std::max(old + n, mySize * 2)); // amortised growth for streams built piece by piece
    std::memcpy(myData.get() + old, bytes, n);
    myLength = old + n;
}

} // namespace Zorvik::Buf
