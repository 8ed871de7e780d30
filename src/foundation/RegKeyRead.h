// The owner of one open registry key, for reading. Every failure throws
// RegKeyException with the platform's error number.
#pragma once

#include "foundation/RegKeyEnumerator.h"
#include "foundation/RegValueEnumerator.h"
#include "winhost/types.h"

#include <string>

namespace Zorvik::System {

class RegKeyRead {
public:
    // Takes ownership of an open key (a predefined key needs no closing, but may be
    // given).
    explicit RegKeyRead(HKEY key);
    RegKeyRead(RegKeyRead&& other) noexcept;
    RegKeyRead& operator=(RegKeyRead&& other) noexcept;
    RegKeyRead(const RegKeyRead&) = delete;
    RegKeyRead& operator=(const RegKeyRead&) = delete;
    virtual ~RegKeyRead();

    // A sub-key (a path below this key), opened for reading.
    RegKeyRead OpenSubKey(const std::string& subPath) const;
    // True if the sub-key opens for reading, false if it is missing.
    bool SubKeyExists(const std::string& name) const;
    // True if the value can be queried, false if it is missing.
    bool ValueExists(const std::string& valueName) const;
    // The text of a REG_SZ, REG_EXPAND_SZ (unexpanded) or REG_MULTI_SZ (its first string)
    // value, read into the caller's buffer; ERROR_INVALID_DATATYPE for another type,
    // ERROR_MORE_DATA for a text that does not fit with its zero.
    const char* GetStr(const std::string& valueName, char* buffer, DWORD bufferSize) const;
    // A REG_DWORD value; ERROR_INVALID_DATATYPE for another type.
    DWORD GetDWORD(const std::string& valueName) const;

    RegKeyEnumerator EnumSubKeys() const;
    RegValueEnumerator EnumValues() const;

    HKEY GetHandle() const { return myKey; }
    void Close();

protected:
    HKEY myKey;
};

// Throws RegKeyException for a registry result other than success.
void ThrowIfFailed(LONG result);

} // namespace Zorvik::System
