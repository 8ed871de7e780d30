// The client of a remote-call server: opens the server's pipe for one call and closes it.
#pragma once

#include "ipc/Pipe.h"
#include "net/DataStreamBuffer.h"

#include <cstdint>
#include <string>

namespace Zorvik::Com {

class RpcClient {
public:
    explicit RpcClient(const std::string& aServerName);
    virtual ~RpcClient() = default;

    // The call's result: what the function returned, 1708 (no such function), 1722 (no
    // server within 5000 ms) or 1726 (the call broke).
    int32_t CallRemote(const std::string& aCallName, const Buf::DataStreamBuffer& anIn,
                       Buf::DataStreamBuffer& anOut);

private:
    // How long a client waits for the pipe and for the server's answer to the connection.
    static constexpr DWORD kConnectTimeout = 5000;

    bool Connect();
    bool WriteCall(const std::string& aCallName, const Buf::DataStreamBuffer& anIn);
    bool ReadCallResult(Buf::DataStreamBuffer& anOut, int32_t& aResult);

    Pipe myPipe;
    std::string myServerName;
};

} // namespace Zorvik::Com
