#include "monitor/PMInstanceAPI.h"

#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "ipc/GlobalObjectName.h"
#include "ipc/RpcClient.h"
#include "lumo/LumoStatusReport.h"
#include "ports/PortMonitor.h"
#include "winhost/clock.h"

namespace PmDll::Api {

using Pm::PortMonitor;
using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Com::RpcClient;
using Zorvik::Com::RpcEndpoint;
using Zorvik::System::File;
using Zorvik::Util::LogBlock;

namespace {

const RpcEndpoint kEndpoints[] = {
    {"AddPort", &PMInstanceAPI::AddPortImpl},
    {"AddPortSilent", &PMInstanceAPI::AddPortSilentImpl},
    {"Version", &PMInstanceAPI::VersionImpl},
    {"LumoStatus", &Net::Lumo::LumoStatusReport::Serve},
};

} // namespace

PMInstanceAPI& PMInstanceAPI::Instance() {
    static PMInstanceAPI theApi;
    return theApi;
}

PMInstanceAPI::~PMInstanceAPI() {
    Stop();
}

std::string PMInstanceAPI::ServerName() {
    return Zorvik::Com::GlobalObjectName(kServerName);
}

void PMInstanceAPI::Start() {
    LogBlock log("PMInstanceAPI::Start");
    myServer.Start(ServerName(), kEndpoints,
                   static_cast<unsigned>(sizeof kEndpoints / sizeof kEndpoints[0]));
}

void PMInstanceAPI::Stop() {
    LogBlock log("PMInstanceAPI::Stop");
    if (myServer.Stop())
        winhost::Sleep(100);
}

bool PMInstanceAPI::IsRunning() {
    return myServer.IsRunning();
}

// --- the endpoints, on the server's thread ---

int32_t PMInstanceAPI::AddPortImpl(DataStreamBuffer& anIn, DataStreamBuffer& anOut) {
    LogBlock log("PMInstanceAPI::AddPortImpl");
    std::string address = anIn.GetString();
    log.Write_T("Address: %s", address.c_str());
    std::string portName;
    int32_t result = 0;
    if (PortMonitor::Instance().AddPort(address, portName)) {
        log.Write_T("Address %s ok, portname: %s", address.c_str(), portName.c_str());
    } else {
        log.Write_T("Address %s is no printer", address.c_str());
        portName.clear();
        result = kNoPrinter;
    }
    anOut.PutString(portName);
    return result;
}

int32_t PMInstanceAPI::AddPortSilentImpl(DataStreamBuffer& anIn, DataStreamBuffer&) {
    LogBlock log("PMInstanceAPI::AddPortSilentImpl");
    std::string address = anIn.GetString();
    std::string portName = anIn.GetString();
    log.Write_T("Address: %s, PortName: %s", address.c_str(), portName.c_str());
    if (PortMonitor::Instance().AddPortSilent(address, portName)) {
        log.Write_T("Address %s ok, PortName: %s", address.c_str(), portName.c_str());
        return 0;
    }
    log.Write_T("Address %s, %s is no printer", address.c_str(), portName.c_str());
    return kNoPrinter;
}

int32_t PMInstanceAPI::VersionImpl(DataStreamBuffer&, DataStreamBuffer& anOut) {
    File::Version version = File::GetFileVersion(File::ModulePath());
    anOut.PutInt(static_cast<int32_t>(version.major));
    anOut.PutInt(static_cast<int32_t>(version.minor));
    anOut.PutInt(static_cast<int32_t>(version.build));
    anOut.PutInt(static_cast<int32_t>(version.revision));
    return 0;
}

// --- the client side ---

int32_t PMInstanceAPI::AddPort(const std::string& anAddress, std::string& aPortName) {
    DataStreamBuffer in, out;
    in.PutString(anAddress);
    int32_t result = RpcClient(ServerName()).CallRemote("AddPort", in, out);
    out.Rewind();
    aPortName = out.GetString();
    return result;
}

int32_t PMInstanceAPI::AddPortSilent(const std::string& anAddress, const std::string& aPortName) {
    DataStreamBuffer in, out;
    in.PutString(anAddress);
    in.PutString(aPortName);
    return RpcClient(ServerName()).CallRemote("AddPortSilent", in, out);
}

bool PMInstanceAPI::Version(int& aMajor, int& aMinor, int& aBuild, int& aRevision) {
    DataStreamBuffer in, out;
    if (RpcClient(ServerName()).CallRemote("Version", in, out) != 0)
        out.Clear();
    out.Rewind();
    aMajor = out.GetInt();
    aMinor = out.GetInt();
    aBuild = out.GetInt();
    aRevision = out.GetInt();
    return true;
}

} // namespace PmDll::Api
