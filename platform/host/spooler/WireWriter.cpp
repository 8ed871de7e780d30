#include "host/spooler/WireWriter.h"

namespace winhost::host {

void WireWriter::U32(uint32_t value) {
    for (int i = 0; i < 4; ++i)
        myBody.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void WireWriter::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
}

void WireWriter::Text(const std::string& text) {
    Bytes(reinterpret_cast<const BYTE*>(text.data()), text.size());
}

void WireWriter::Wide(const std::u16string& text) {
    U32(static_cast<uint32_t>(text.size() * 2));
    for (char16_t c : text) {
        myBody.push_back(static_cast<char>(c & 0xFF));
        myBody.push_back(static_cast<char>(c >> 8));
    }
}

void WireWriter::Bytes(const BYTE* data, size_t size) {
    U32(static_cast<uint32_t>(size));
    myBody.append(reinterpret_cast<const char*>(data), size);
}

} // namespace winhost::host
