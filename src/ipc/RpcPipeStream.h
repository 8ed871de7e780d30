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
    explicit RpcPipeStream(Pipe& aPipe) : myPipe(aPipe) {}

    bool Read(void* aBuffer, DWORD n) override;
    bool WriteInt(int32_t aValue);

private:
    Pipe& myPipe;
};

} // namespace Zorvik::Com
