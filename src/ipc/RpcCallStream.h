// The call stream of the remote calls, as both ends read it from their pipes:
//   client: connection code, call name (length, bytes), in-data (length, bytes)
//   server: the code echoed, out-data (length, bytes), result
// All integers 32-bit little-endian. Every length from the other end is checked against
// its bound before anything is allocated for it: a larger one makes the call broken.
//
// The connection code lies above every bound, so where a length is due it can only be the
// start of a new connection: a client that took over the pipe of one that vanished half-way
// (the server answers it and reads the call afresh), or the server's answer to it that
// came after another one (the client reads past it).
#pragma once

#include "net/DataStreamBuffer.h"
#include "winhost/types.h"

#include <cstdint>
#include <string>

namespace Zorvik::Com {

// The fixed value with which a client opens every call and the server answers.
inline constexpr int32_t kRpcConnectionCode = 0x4C4F4D52;
// The longest call name (the names of the tables are a few dozen bytes).
inline constexpr DWORD kRpcMaxCallName = 256;
// The most in-data or out-data one call carries (the largest real one is a few kilobytes).
inline constexpr DWORD kRpcMaxCallData = 64 * 1024;

// Where the bytes of a call come from: a pipe, or memory for the decoder's tests.
class RpcByteSource {
public:
    virtual ~RpcByteSource() = default;
    // True when exactly n bytes were read.
    virtual bool Read(void* aBuffer, DWORD n) = 0;
    // The connection code came where a call's length was due: answers it as the start of
    // a new connection; false where none can be answered (the call is broken then).
    virtual bool AnswerConnection() { return false; }
};

class RpcCallStream {
public:
    // Reads a 32-bit little-endian integer.
    static bool ReadInt(RpcByteSource& aSource, int32_t& aValue);
    // The server's reading of a call after the connection: the name and the in-data.
    // aRunning only chooses how a missing name size is logged (the server stopping closes
    // its pipe under it).
    static bool ReadCall(RpcByteSource& aSource, bool aRunning, std::string& aName,
                         Buf::DataStreamBuffer& anIn);
    // The client's reading of the answer: the out-data and the result.
    static bool ReadCallResult(RpcByteSource& aSource, Buf::DataStreamBuffer& anOut,
                               int32_t& aResult);
};

} // namespace Zorvik::Com
