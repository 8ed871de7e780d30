#include "net/NetBuffer.h"

#include <algorithm>
#include <cstring>

namespace Zorvik::Net {

void NetBuffer::Resize(DWORD n) {
    myBuffer.SetSize(n);
    myBuffer.SetLength(n);
    myOffset = std::min(myOffset, n);
    myLength = std::min(myLength, n - myOffset);
}

void NetBuffer::SetWindow(DWORD anOffset, DWORD aLength) {
    size_t end = static_cast<size_t>(anOffset) + aLength;
    if (myBuffer.GetSize() < end) {
        myBuffer.SetSize(end);
        myBuffer.SetLength(end);
    }
    DWORD moved = std::min(myLength, aLength);
    if (moved && anOffset != myOffset)
        std::memmove(myBuffer.GetData() + anOffset, myBuffer.GetData() + myOffset, moved);
    myOffset = anOffset;
    myLength = aLength;
}

} // namespace Zorvik::Net
