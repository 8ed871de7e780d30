#include "foundation/RegValueEnumerator.h"

#include "foundation/RegKeyEnumerator.h"
#include "foundation/RegKeyException.h"
#include "winhost/errors.h"
#include "winhost/registry.h"

#include <algorithm>
#include <cstring>

namespace Zorvik::System {

namespace {

void Check(LONG result) {
    if (result != static_cast<LONG>(ERROR_SUCCESS))
        throw RegKeyException(static_cast<DWORD>(result));
}

} // namespace

RegValueEnumerator::RegValueEnumerator(HKEY key)
    : myKey(key), myName(kNameSize, '\0'), myString(kStringSize, '\0'), myBinary(kBinarySize) {
    Check(winhost::RegQueryInfoKeyA(myKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, &myMaxDataLength, nullptr, nullptr));
}

RegValueEnumerator::~RegValueEnumerator() = default;

bool RegValueEnumerator::Next() {
    std::vector<BYTE> data(std::max<DWORD>(myMaxDataLength, kBinarySize) + 2);
    DWORD type = 0;
    LONG result;
    for (;;) {
        DWORD nameSize = kNameSize;
        DWORD dataSize = static_cast<DWORD>(data.size() - 2);
        result = winhost::RegEnumValueA(myKey, myIndex, myName.data(), &nameSize, nullptr, &type,
                                        data.data(), &dataSize);
        if (result == static_cast<LONG>(ERROR_MORE_DATA) && dataSize > data.size() - 2) {
            data.resize(dataSize + 2); // the value grew since the key was asked
            continue;
        }
        if (result == static_cast<LONG>(ERROR_NO_MORE_ITEMS))
            return false;
        Check(result); // a name too long for the buffer, among others
        data.resize(dataSize);
        break;
    }
    ++myIndex;
    myDword = 0;
    myBinary.clear();
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        myKind = String;
        size_t length = std::find(data.begin(), data.end(), BYTE(0)) - data.begin();
        myString.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        myString.push_back('\0');
        break;
    }
    case REG_DWORD:
        myKind = Dword;
        std::memcpy(&myDword, data.data(), std::min<size_t>(4, data.size()));
        break;
    case REG_BINARY:
        myKind = Binary;
        myBinary = std::move(data);
        break;
    default:
        myKind = Other;
        break;
    }
    return true;
}

void RegValueEnumerator::GetName(char* buffer, DWORD& size) const {
    CopyOut(myName.data(), buffer, size);
}

void RegValueEnumerator::GetString(char* buffer, DWORD& size) const {
    CopyOut(myKind == String ? myString.data() : "", buffer, size);
}

} // namespace Zorvik::System
