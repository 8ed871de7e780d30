#include "monitor/PMProxyInstanceApi.h"

#include "foundation/LogBlock.h"
#include "ipc/GlobalObjectName.h"
#include "ipc/RpcClient.h"
#include "monitor/PMProxy.h"
#include "winhost/clock.h"

namespace PmDll::Proxy {

using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Com::RpcClient;
using Zorvik::Com::RpcEndpoint;
using Zorvik::Util::LogBlock;

namespace {

const RpcEndpoint kEndpoints[] = {
    {"Install", &PMProxyInstanceApi::InstallImpl},
    {"Shutdown", &PMProxyInstanceApi::ShutdownImpl},
    {"ClosePM", &PMProxyInstanceApi::ClosePMImpl},
};

int32_t Call(const char* aName, const DataStreamBuffer& anIn) {
    DataStreamBuffer out;
    return RpcClient(PMProxyInstanceApi::ServerName()).CallRemote(aName, anIn, out);
}

} // namespace

PMProxyInstanceApi& PMProxyInstanceApi::Instance() {
    static PMProxyInstanceApi theApi;
    return theApi;
}

PMProxyInstanceApi::~PMProxyInstanceApi() {
    Stop();
}

std::string PMProxyInstanceApi::ServerName() {
    return Zorvik::Com::GlobalObjectName(kServerName);
}

void PMProxyInstanceApi::Start() {
    LogBlock log("PMProxyInstanceApi::Start");
    myServer.Start(ServerName(), kEndpoints,
                   static_cast<unsigned>(sizeof kEndpoints / sizeof kEndpoints[0]));
}

void PMProxyInstanceApi::ShutDownRpcServer() {
    LogBlock log("PMProxyInstanceApi::ShutDownRpcServer");
    myServer.ShutdownServer();
}

void PMProxyInstanceApi::Stop() {
    myServer.Stop();
}

bool PMProxyInstanceApi::IsRunning() {
    return myServer.IsRunning();
}

// --- the endpoints, on the server's thread ---

int32_t PMProxyInstanceApi::InstallImpl(DataStreamBuffer& anIn, DataStreamBuffer&) {
    LogBlock log("PMProxyInstanceApi::InstallImpl");
    std::string module = anIn.GetString();
    std::string language = anIn.GetString();
    if (PMProxy::Instance().Install(module, language))
        return 0;
    log.Write_E("Failed to load %s", module.c_str());
    return kNotInstalled;
}

int32_t PMProxyInstanceApi::ShutdownImpl(DataStreamBuffer&, DataStreamBuffer&) {
    LogBlock log("PMProxyInstanceApi::ShutdownImpl");
    // The installer goes on to remove the files only when the monitor is really down:
    // it is told what the shutdown did.
    bool done = PMProxy::Instance().Shutdown();
    log.Write_T("Shutdown");
    return done ? 0 : kNotClosed;
}

int32_t PMProxyInstanceApi::ClosePMImpl(DataStreamBuffer&, DataStreamBuffer&) {
    LogBlock log("PMProxyInstanceApi::ClosePMImpl");
    if (!PMProxy::Instance().ClosePM())
        return kNotClosed;
    log.Write_T("ClosePM");
    return 0;
}

// --- the client side ---

bool PMProxyInstanceApi::Install(const std::string& aModulePath,
                                 const std::string& aLanguageModulePath) {
    LogBlock log("PMProxyInstanceApi::Install");
    DataStreamBuffer in;
    in.PutString(aModulePath);
    in.PutString(aLanguageModulePath);
    if (Call("Install", in) != 0) {
        log.Write_E("Failed to load %s", aModulePath.c_str());
        return false;
    }
    log.Write_T("Loaded %s", aModulePath.c_str());
    return true;
}

bool PMProxyInstanceApi::Shutdown() {
    LogBlock log("PMProxyInstanceApi::Shutdown");
    if (Call("Shutdown", DataStreamBuffer()) != 0) {
        log.Write_E("Failed to Shutdown");
        return false;
    }
    log.Write_T("Shutdown");
    winhost::Sleep(100);
    return true;
}

bool PMProxyInstanceApi::ClosePM() {
    LogBlock log("PMProxyInstanceApi::ClosePM");
    if (Call("ClosePM", DataStreamBuffer()) != 0) {
        log.Write_T("Failed to close");
        return false;
    }
    log.Write_T("Close");
    return true;
}

} // namespace PmDll::Proxy
