// The remote call stream by the plainest means, for the anchors of the remote calls: the
// same bytes as a client and the server exchange them (connection code, its echo, the
// call, the answer), over a Unix socket or over two shared rings (SharedRing), answered
// by a server that decodes them as the real one does.
#pragma once

#include "ipc/RpcCallStream.h"
#include "net/DataStreamBuffer.h"
#include "support/SharedRing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::bench {

class CallChannel : public Zorvik::Com::RpcByteSource {
public:
    // Over a connected socket (not owned).
    explicit CallChannel(int aSocket) : mySocket(aSocket) {}
    // Reading one ring and writing the other.
    CallChannel(SharedRing* aReadRing, SharedRing* aWriteRing)
        : myReadRing(aReadRing), myWriteRing(aWriteRing) {}

    bool Read(void* aBuffer, DWORD n) override;
    bool Write(const void* aData, size_t n);

    // The server's loop: every connection code echoed, every call answered ("Echo" gives
    // its in-data back, any other name the result 7), until the channel fails.
    void Serve();
    // The client's side of one call whose bytes (name and in-data) are given.
    bool Call(const std::vector<BYTE>& aCall, Zorvik::Buf::DataStreamBuffer& anOut,
              int32_t& aResult);

    // The bytes of a call as a client writes them after the connection code.
    static std::vector<BYTE> CallBytes(const std::string& aName, size_t anInLength);

private:
    int mySocket = -1;
    SharedRing* myReadRing = nullptr;
    SharedRing* myWriteRing = nullptr;
};

} // namespace lumo::bench
