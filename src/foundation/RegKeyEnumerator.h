// Walks the sub-keys of an open key, in the order the registry enumerates them.
#pragma once

#include "winhost/types.h"

#include <vector>

namespace Zorvik::System {

class RegKeyEnumerator {
public:
    static constexpr DWORD kNameSize = 240;

    // The key stays the caller's: it must outlive the enumerator.
    explicit RegKeyEnumerator(HKEY key);
    RegKeyEnumerator(RegKeyEnumerator&&) = default;
    virtual ~RegKeyEnumerator();

    // Steps to the next sub-key; false when there is none. A name longer than 239
    // characters throws RegKeyException (more data), as every other failure does.
    bool Next();
    // Copies the current name; size is the buffer's on entry, the length + 1 on return.
    void GetName(char* buffer, DWORD& size) const;

private:
    DWORD myIndex = 0;
    HKEY myKey;
    std::vector<char> myName; // allocated anew for each step
};

// Copies a text into a caller's buffer of size bytes: ERROR_INSUFFICIENT_BUFFER when it
// cannot hold the text and its zero, else size becomes the length + 1.
void CopyOut(const char* text, char* buffer, DWORD& size);

} // namespace Zorvik::System
