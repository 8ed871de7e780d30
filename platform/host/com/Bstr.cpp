// BSTR texts: a 4-byte byte count, the characters, a zero. The pointer given out is the
// first character, as the platform's is.

#include "winhost/com.h"
#include "winhost/text.h"

#include <cstdlib>
#include <cstring>

namespace winhost {
namespace {

constexpr size_t kPrefix = sizeof(DWORD);

DWORD* CountOf(BSTR text) {
    return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(text) - kPrefix);
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The byte count is a DWORD, and the allocation must stay well below it.
    if (length > 0x3FFFFFFFu)
        return nullptr;
    size_t bytes = size_t(length) * sizeof(OLECHAR);
    auto* block = static_cast<BYTE*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    DWORD count = static_cast<DWORD>(bytes);
    std::memcpy(block, &count, kPrefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(WideLength(text)));
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(CountOf(text));
}

UINT SysStringLen(BSTR text) {
    if (!text)
        return 0;
    DWORD count;
    std::memcpy(&count, CountOf(text), kPrefix);
    return count / sizeof(OLECHAR);
}

} // namespace winhost
