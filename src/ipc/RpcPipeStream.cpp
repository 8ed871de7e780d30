#include "ipc/RpcPipeStream.h"

namespace Zorvik::Com {

bool RpcPipeStream::Read(void* aBuffer, DWORD n) {
    return myPipe.Read(aBuffer, n);
}

bool RpcPipeStream::WriteInt(int32_t aValue) {
    auto v = static_cast<uint32_t>(aValue);
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                 static_cast<BYTE>(v >> 24)};
    return myPipe.Write(b, sizeof b);
}

} // namespace Zorvik::Com
