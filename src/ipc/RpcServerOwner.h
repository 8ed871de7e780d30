// The one owner of a remote-call server, for the endpoints of the module (the active
// monitor's, the proxy's): it starts the server, learns when it has ended by itself (a
// client's "ShutDownRpcServer" call ends the thread but leaves the object to its owner),
// and stops and hands it over for destruction exactly once, whichever way it ended.
#pragma once

#include "ipc/RpcServer.h"

#include <memory>
#include <mutex>
#include <string>

namespace Zorvik::Com {

class RpcServerOwner {
public:
    RpcServerOwner() = default;
    // Stops a server that is still held: nothing of it outlives its owner.
    virtual ~RpcServerOwner();
    RpcServerOwner(const RpcServerOwner&) = delete;
    RpcServerOwner& operator=(const RpcServerOwner&) = delete;

    // Starts a server of that name and table; one that is still serving is left as it is,
    // one that has ended is let go first. The table must outlive the server.
    void Start(const std::string& aName, const RpcEndpoint* anEndpoints, unsigned aCount);
    // Stops the server and lets it go; false when none was held.
    bool Stop();
    // True while a server is held whose thread has not ended.
    bool IsRunning();
    // From inside one of the server's calls: the server ends after answering it, and its
    // owner lets it go at the next Start or Stop.
    void ShutdownServer();

private:
    // Hands a started server to its thread for destruction once it has stopped.
    struct StopAndDelete {
        void operator()(RpcServer* aServer) const { aServer->StopAndDeleteServer(); }
    };
    using Held = std::unique_ptr<RpcServer, StopAndDelete>;

    // Takes the server out under the lock, so that only one caller ever stops it.
    Held Release();

    std::mutex myLock;
    Held myServer;
};

} // namespace Zorvik::Com
