// The active monitor's control endpoints for an installer process: "AddPort",
// "AddPortSilent" and "Version", served by a remote-call server from the monitor's start
// to its shutdown. The same class is the client side that the installer's process uses.
#pragma once

#include "ipc/RpcServerOwner.h"
#include "net/DataStreamBuffer.h"

#include <cstdint>
#include <string>

namespace PmDll::Api {

class PMInstanceAPI {
public:
    // The module's server side, made on first use.
    static PMInstanceAPI& Instance();

    PMInstanceAPI() = default;
    // Stops a server that is still running: nothing of it outlives the module.
    virtual ~PMInstanceAPI();
    PMInstanceAPI(const PMInstanceAPI&) = delete;
    PMInstanceAPI& operator=(const PMInstanceAPI&) = delete;

    // --- server side ---

    // Starts the server (once; a running server is left as it is, one that a client's
    // "ShutDownRpcServer" ended is replaced).
    void Start();
    // Stops the server and forgets it.
    void Stop();
    // False also once a client's "ShutDownRpcServer" call has ended the server.
    bool IsRunning();

    static int32_t AddPortImpl(Zorvik::Buf::DataStreamBuffer& anIn,
                               Zorvik::Buf::DataStreamBuffer& anOut);
    static int32_t AddPortSilentImpl(Zorvik::Buf::DataStreamBuffer& anIn,
                                     Zorvik::Buf::DataStreamBuffer& anOut);
    static int32_t VersionImpl(Zorvik::Buf::DataStreamBuffer& anIn,
                               Zorvik::Buf::DataStreamBuffer& anOut);

    // --- client side, in another process ---

    // The call's result: 0, 2250 (the address is no printer), or the remote call's own
    // codes (1722 no server, 1708, 1726). The port name is empty on failure.
    static int32_t AddPort(const std::string& anAddress, std::string& aPortName);
    static int32_t AddPortSilent(const std::string& anAddress, const std::string& aPortName);
    // Always true; the numbers are 0 when the call failed.
    static bool Version(int& aMajor, int& aMinor, int& aBuild, int& aRevision);

    // The server's machine-wide name.
    static std::string ServerName();

    static constexpr const char* kServerName = "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835_InstanceAPI";
    static constexpr int32_t kNoPrinter = 2250;

private:
    Zorvik::Com::RpcServerOwner myServer;
};

} // namespace PmDll::Api
