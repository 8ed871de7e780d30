// A growable byte array: the bytes, their allocated size, and a used length that never
// exceeds the allocated size.
#pragma once

#include "winhost/types.h"

#include <cstddef>
#include <memory>

namespace Zorvik::Buf {

class Buffer {
public:
    Buffer() = default;
    // A wide text with its terminating zero character (2 bytes a character).
    explicit Buffer(const WCHAR* text);
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer& other);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    virtual ~Buffer() = default;

    // Allocates exactly n bytes, keeping what fits; the used length drops to at most n.
    void SetSize(size_t n);
    // Sets the used length, growing the allocation to n when it is smaller.
    void SetLength(size_t n);
    // Appends n bytes behind the used ones.
    void Append(const void* bytes, size_t n);

    BYTE* GetData() { return myData.get(); }
    const BYTE* GetData() const { return myData.get(); }
    size_t GetLength() const { return myLength; }
    size_t GetSize() const { return mySize; }

private:
    std::unique_ptr<BYTE[]> myData;
    size_t mySize = 0;
    size_t myLength = 0;
};

} // namespace Zorvik::Buf
