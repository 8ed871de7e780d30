#include "foundation/RegKeyRead.h"

#include "foundation/RegKeyException.h"
#include "winhost/errors.h"
#include "winhost/registry.h"

namespace Zorvik::System {

void ThrowIfFailed(LONG result) {
    if (result != static_cast<LONG>(ERROR_SUCCESS))
        throw RegKeyException(static_cast<DWORD>(result));
}

RegKeyRead::RegKeyRead(HKEY key) : myKey(key) {}

RegKeyRead::RegKeyRead(RegKeyRead&& other) noexcept : myKey(other.myKey) {
    other.myKey = nullptr;
}

RegKeyRead& RegKeyRead::operator=(RegKeyRead&& other) noexcept {
    if (this != &other) {
        Close();
        myKey = other.myKey;
        other.myKey = nullptr;
    }
    return *this;
}

RegKeyRead::~RegKeyRead() {
    Close();
}

void RegKeyRead::Close() {
    if (myKey) {
        winhost::RegCloseKey(myKey);
        myKey = nullptr;
    }
}

RegKeyRead RegKeyRead::OpenSubKey(const std::string& subPath) const {
    HKEY key = nullptr;
    ThrowIfFailed(winhost::RegOpenKeyExA(myKey, subPath.c_str(), 0, KEY_READ, &key));
    return RegKeyRead(key);
}

bool RegKeyRead::SubKeyExists(const std::string& name) const {
    HKEY key = nullptr;
    LONG result = winhost::RegOpenKeyExA(myKey, name.c_str(), 0, KEY_READ, &key);
    if (result == static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        return false;
    ThrowIfFailed(result);
    winhost::RegCloseKey(key);
    return true;
}

bool RegKeyRead::ValueExists(const std::string& valueName) const {
    LONG result =
        winhost::RegQueryValueExA(myKey, valueName.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (result == static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        return false;
    ThrowIfFailed(result);
    return true;
}

const char* RegKeyRead::GetStr(const std::string& valueName, char* buffer, DWORD bufferSize) const {
    DWORD type = 0;
    DWORD size = bufferSize;
    LONG result = winhost::RegQueryValueExA(myKey, valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer), &size);
    if ((result == static_cast<LONG>(ERROR_SUCCESS) ||
         result == static_cast<LONG>(ERROR_MORE_DATA)) &&
        type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        throw RegKeyException(ERROR_INVALID_DATATYPE);
    ThrowIfFailed(result);
    // A stored text need not end in a zero; one that fills the buffer has no room for it.
    if (size >= bufferSize && (size == 0 || buffer[size - 1] != '\0'))
        throw RegKeyException(ERROR_MORE_DATA);
    buffer[size < bufferSize ? size : bufferSize - 1] = '\0';
    return buffer;
}

DWORD RegKeyRead::GetDWORD(const std::string& valueName) const {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG result = winhost::RegQueryValueExA(myKey, valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
    if ((result == static_cast<LONG>(ERROR_SUCCESS) ||
         result == static_cast<LONG>(ERROR_MORE_DATA)) &&
        type != REG_DWORD)
        throw RegKeyException(ERROR_INVALID_DATATYPE);
    ThrowIfFailed(result);
    return value;
}

RegKeyEnumerator RegKeyRead::EnumSubKeys() const {
    return RegKeyEnumerator(myKey);
}

RegValueEnumerator RegKeyRead::EnumValues() const {
    return RegValueEnumerator(myKey);
}

} // namespace Zorvik::System
