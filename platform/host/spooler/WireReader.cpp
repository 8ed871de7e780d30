#include "host/spooler/WireReader.h"

namespace winhost::host {

const char* WireReader::Take(size_t n) {
    if (!myOk || n > myBody.size() - myPosition) {
        myOk = false;
        return nullptr;
    }
    const char* at = myBody.data() + myPosition;
    myPosition += n;
    return at;
}

uint32_t WireReader::U32() {
    const char* at = Take(4);
    if (!at)
        return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}

uint64_t WireReader::U64() {
    uint64_t low = U32();
    uint64_t high = U32();
    return low | (high << 32);
}

std::string WireReader::Text(size_t maxBytes) {
    return std::string(View(maxBytes));
}

std::u16string WireReader::Wide(size_t maxCharacters) {
    uint32_t size = U32();
    if (size % 2 != 0 || size / 2 > maxCharacters) {
        myOk = false;
        return {};
    }
    const char* at = Take(size);
    if (!at)
        return {};
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(at[2 * i]) |
                                        (static_cast<unsigned char>(at[2 * i + 1]) << 8));
    return text;
}

std::vector<BYTE> WireReader::Bytes(size_t maxBytes) {
    std::string_view bytes = View(maxBytes);
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

std::string_view WireReader::View(size_t maxBytes) {
    uint32_t size = U32();
    if (size > maxBytes) {
        myOk = false;
        return {};
    }
    const char* at = Take(size);
    return at ? std::string_view(at, size) : std::string_view();
}

uint32_t WireReader::Count(size_t minimumBytes) {
    uint32_t count = U32();
    if (myOk && minimumBytes > 0 && count > (myBody.size() - myPosition) / minimumBytes) {
        myOk = false;
        return 0;
    }
    return count;
}

} // namespace winhost::host
