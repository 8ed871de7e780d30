// The call stream of the remote calls over a pipe, as both ends use it: the bytes the
// decoder reads come from the pipe, and the integers of the stream go into it 32-bit
// little-endian.
#pragma once

#include "ipc/Pipe.h"
#include "ipc/RpcCallStream.h"

#include <cstdint>

namespace Zorvik::Com {

class RpcPipeStream : public RpcByteSource {
public:
    // The server's stream answers a new connection that comes in place of a call; the
    // client's answers none.
    explicit RpcPipeStream(Pipe& aPipe, bool anAnswersConnections = false)
        : myPipe(aPipe), myAnswersConnections(anAnswersConnections) {}

    bool Read(void* aBuffer, DWORD n) override;
    bool AnswerConnection() override;
    bool WriteInt(int32_t aValue);

private:
    Pipe& myPipe;
    bool myAnswersConnections;
};

} // namespace Zorvik::Com
