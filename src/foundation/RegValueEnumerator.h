// Walks the values of an open key: name, kind and data of each in turn.
#pragma once

#include "winhost/types.h"

#include <vector>

namespace Zorvik::System {

class RegValueEnumerator {
public:
    static constexpr DWORD kNameSize = 240;
    static constexpr DWORD kStringSize = 240;
    static constexpr DWORD kBinarySize = 1024;

    enum Kind { Other = 0, String = 1, Dword = 2, Binary = 3 };

    // The key stays the caller's. Throws RegKeyException when the key's information
    // cannot be queried.
    explicit RegValueEnumerator(HKEY key);
    RegValueEnumerator(RegValueEnumerator&&) = default;
    virtual ~RegValueEnumerator();

    // Steps to the next value and fills name, kind and data; false when there is none.
    // A name longer than 239 characters throws RegKeyException (more data). String and
    // binary buffers grow for longer values, so that any value can be walked.
    bool Next();

    void GetName(char* buffer, DWORD& size) const;
    // The text of a string value (REG_SZ, or REG_EXPAND_SZ unexpanded).
    void GetString(char* buffer, DWORD& size) const;
    DWORD GetDWORD() const { return myDword; }
    Kind GetKind() const { return myKind; }
    // The bytes of a binary value.
    const std::vector<BYTE>& GetBinary() const { return myBinary; }

private:
    DWORD myIndex = 0;
    HKEY myKey;
    std::vector<char> myName;
    std::vector<char> myString;
    DWORD myDword = 0;
    std::vector<BYTE> myBinary;
    DWORD myMaxDataLength = 0;
    Kind myKind = Other;
};

} // namespace Zorvik::System
