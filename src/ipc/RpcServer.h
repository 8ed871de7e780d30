// A remote-call server: a thread that owns a table of named functions and serves one call
// at a time over the pipe name + "_Pipe", until its owner stops it or a client calls
// "ShutDownRpcServer". Either way the pipe is closed when Run returns, and the object
// lives on until its owner hands it over with StopAndDeleteServer, once (RpcServerOwner
// does that for the module's endpoints): the thread destroys it then.
#pragma once

#include "foundation/Thread.h"
#include "ipc/Pipe.h"
#include "net/DataStreamBuffer.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Zorvik::Util {
class LogBlock;
}

namespace Zorvik::Com {

// A function of the table: reads its arguments from the in-stream, writes its answer to
// the out-stream, and returns the call's result.
using RpcFunction = int32_t (*)(Buf::DataStreamBuffer& anIn, Buf::DataStreamBuffer& anOut);

struct RpcEndpoint {
    const char* name;
    RpcFunction function;
};

class RpcServer : public Threads::Thread {
public:
    // The table is not copied: it must outlive the server.
    RpcServer(const std::string& aName, const RpcEndpoint* anEndpoints, unsigned aCount);

    int Run(int aParameter) override;
    ~RpcServer() override = default;

    // Starts the thread and gives it 100 ms to create its pipe.
    bool StartServer();
    // From another thread, once, whether the server still serves or has ended by itself:
    // stops it and hands it over for destruction; the caller must not touch the object
    // afterwards.
    void StopAndDeleteServer();
    // From inside a call: the server ends after answering it; its owner still lets it go.
    void ShutdownServer();

private:
    // Makes the server's pipe, trying again until it can or the server is stopped.
    bool CreatePipe(const std::string& aPipeName, Util::LogBlock& aLog);
    bool WaitForConnection();
    bool ReadCall(std::string& aName, Buf::DataStreamBuffer& anIn);
    bool HandleCall();
    bool CallLocalImplementation(const std::string& aName, Buf::DataStreamBuffer& anIn,
                                 Buf::DataStreamBuffer& anOut, int32_t& aResult);
    bool WriteCallResult(const Buf::DataStreamBuffer& anOut, int32_t aResult);

    std::atomic<bool> myRunning;
    Pipe myPipe;
    std::string myName;
    const RpcEndpoint* myEndpoints;
    unsigned myCount;
};

} // namespace Zorvik::Com
