// The proxy's control endpoints for an installer process: "Install" (swap in a new
// monitor module), "Shutdown" and "ClosePM", served by a remote-call server from the
// proxy's first start until a "Shutdown" (or a client's "ShutDownRpcServer") ends it. The
// same class is the client side that the proxy's installer exports use.
#pragma once

#include "ipc/RpcServerOwner.h"
#include "net/DataStreamBuffer.h"

#include <cstdint>
#include <string>

namespace PmDll::Proxy {

class PMProxyInstanceApi {
public:
    // The module's server side, made on first use.
    static PMProxyInstanceApi& Instance();

    PMProxyInstanceApi() = default;
    // Stops a server that is still running: nothing of it outlives the module.
    virtual ~PMProxyInstanceApi();
    PMProxyInstanceApi(const PMProxyInstanceApi&) = delete;
    PMProxyInstanceApi& operator=(const PMProxyInstanceApi&) = delete;

    // --- server side ---

    void Start();
    // From inside one of its calls: the server ends after answering it.
    void ShutDownRpcServer();
    // Stops the server and forgets it (the module's unload).
    void Stop();
    bool IsRunning();

    static int32_t InstallImpl(Zorvik::Buf::DataStreamBuffer& anIn,
                               Zorvik::Buf::DataStreamBuffer& anOut);
    static int32_t ShutdownImpl(Zorvik::Buf::DataStreamBuffer& anIn,
                                Zorvik::Buf::DataStreamBuffer& anOut);
    static int32_t ClosePMImpl(Zorvik::Buf::DataStreamBuffer& anIn,
                               Zorvik::Buf::DataStreamBuffer& anOut);

    // --- client side, in the installer's process ---

    static bool Install(const std::string& aModulePath, const std::string& aLanguageModulePath);
    static bool Shutdown();
    static bool ClosePM();

    static std::string ServerName();

    static constexpr const char* kServerName =
        "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835_ProxyInstanceAPI";
    static constexpr int32_t kNotInstalled = 2250;
    // Also the answer of a "Shutdown" that could not shut the monitor down.
    static constexpr int32_t kNotClosed = 4;

private:
    Zorvik::Com::RpcServerOwner myServer;
};

} // namespace PmDll::Proxy
