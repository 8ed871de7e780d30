#include "ipc/RpcPipeStream.h"

#include "foundation/LogBlock.h"

namespace Zorvik::Com {

bool RpcPipeStream::Read(void* aBuffer, DWORD n) {
    return myPipe.Read(aBuffer, n);
}

bool RpcPipeStream::AnswerConnection() {
    if (!myAnswersConnections)
        return false;
    Util::LogBlock log("RpcServer::AnswerConnection");
    // Whatever the server still had for the client that vanished is not this one's.
    myPipe.ClearWriteBuffer();
    if (!WriteInt(kRpcConnectionCode)) {
        log.Write_E("Failed to write connection code");
        return false;
    }
    log.Write_T("Connected in place of a client that vanished");
    return true;
}

bool RpcPipeStream::WriteInt(int32_t aValue) {
    auto v = static_cast<uint32_t>(aValue);
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                 static_cast<BYTE>(v >> 24)};
    return myPipe.Write(b, sizeof b);
}

} // namespace Zorvik::Com
