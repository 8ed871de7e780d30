#include "ipc/RpcServerOwner.h"

namespace Zorvik::Com {

RpcServerOwner::~RpcServerOwner() {
    Stop();
}

void RpcServerOwner::Start(const std::string& aName, const RpcEndpoint* anEndpoints,
                           unsigned aCount) {
    std::lock_guard guard(myLock);
    if (myServer && !myServer->IsStoped())
        return;
    // A server that ended by itself waits for its owner to let it go: it goes before its
    // successor takes the name (its thread has ended, so no call of it waits for us).
    myServer.reset();
    myServer.reset(new RpcServer(aName, anEndpoints, aCount));
    myServer->StartServer();
}

bool RpcServerOwner::Stop() {
    // Stopped outside the lock: a call of the server that shuts it down from its own
    // thread meanwhile must not wait for the owner that waits for the thread.
    Held server = Release();
    return server != nullptr;
}

bool RpcServerOwner::IsRunning() {
    std::lock_guard guard(myLock);
    return myServer && !myServer->IsStoped();
}

void RpcServerOwner::ShutdownServer() {
    std::lock_guard guard(myLock);
    if (myServer)
        myServer->ShutdownServer();
}

RpcServerOwner::Held RpcServerOwner::Release() {
    std::lock_guard guard(myLock);
    return std::move(myServer);
}

} // namespace Zorvik::Com
