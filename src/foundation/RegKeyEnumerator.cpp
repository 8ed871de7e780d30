#include "foundation/RegKeyEnumerator.h"

#include "foundation/RegKeyException.h"
#include "winhost/errors.h"
#include "winhost/registry.h"

#include <cstring>

namespace Zorvik::System {

void CopyOut(const char* text, char* buffer, DWORD& size) {
    size_t length = std::strlen(text);
    if (!buffer || size < length + 1)
        throw RegKeyException(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text, length + 1);
    size = static_cast<DWORD>(length + 1);
}

RegKeyEnumerator::RegKeyEnumerator(HKEY key) : myKey(key) {}

RegKeyEnumerator::~RegKeyEnumerator() = default;

bool RegKeyEnumerator::Next() {
    myName.assign(kNameSize, '\0');
    DWORD size = kNameSize;
    LONG result = winhost::RegEnumKeyExA(myKey, myIndex, myName.data(), &size, nullptr, nullptr,
                                         nullptr, nullptr);
    if (result == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) {
        myName.clear();
        return false;
    }
    if (result != static_cast<LONG>(ERROR_SUCCESS))
        throw RegKeyException(static_cast<DWORD>(result));
    ++myIndex;
    return true;
}

void RegKeyEnumerator::GetName(char* buffer, DWORD& size) const {
    CopyOut(myName.empty() ? "" : myName.data(), buffer, size);
}

} // namespace Zorvik::System
