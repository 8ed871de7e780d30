// Builds the body of one message between the spooler's client functions and the spooler
// process: 32- and 64-bit little-endian integers, texts and byte blocks as a 32-bit count
// followed by their bytes.
#pragma once

#include "winhost/types.h"

#include <cstdint>
#include <string>

namespace winhost::host {

class WireWriter {
public:
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Text(const std::string& text);
    void Wide(const std::u16string& text);
    void Bytes(const BYTE* data, size_t size);

    const std::string& Body() const { return myBody; }

private:
    std::string myBody;
};

} // namespace winhost::host
