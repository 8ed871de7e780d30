// The monitor's control endpoints with their client side, in one process: adding ports by
// address, silently, the version, what a client hears without a server, and the stream
// bytes of each answer.
#include "foundation/File.h"
#include "foundation/Reg.h"
#include "ipc/RpcClient.h"
#include "monitor/PMInstanceAPI.h"
#include "ports/PortMonitor.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"
#include "support/SpoolerStandIn.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <gtest/gtest.h>

namespace {

using PmDll::Api::PMInstanceAPI;
using PmDll::Pm::PortMonitor;
using Zorvik::Buf::DataStreamBuffer;
using Zorvik::System::Reg;

const std::string kPath = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const std::string kMonitor = "HKEY_LOCAL_MACHINE\\" + kPath;

class InstanceApi : public testing::Test {
protected:
    InstanceApi() {
        winhost::hosted::MachineConfig config;
        config.timeScale = 20; // a client that finds no server gives up at once
        lumo::test::ConfigureMachine(config);
        Reg(kMonitor + "\\Settings").SetDWORD("DbgViewLevel", 3);
    }
    void SetUp() override {
        PortMonitor::Instance().Init(kPath);
        PMInstanceAPI::Instance().Start();
    }
    void TearDown() override {
        PMInstanceAPI::Instance().Stop();
        PortMonitor::Instance().Shutdown();
    }

    std::vector<std::string> Ports() {
        std::vector<std::string> names;
        PortMonitor::Instance().GetPortMgr().EnumPortNames(names);
        return names;
    }

    // A call as the client makes it, with the raw answer.
    int32_t Call(const char* aName, DataStreamBuffer& anIn, DataStreamBuffer& anOut) {
        return Zorvik::Com::RpcClient(PMInstanceAPI::ServerName()).CallRemote(aName, anIn, anOut);
    }

    lumo::test::SocketLibrary mySockets;
    lumo::test::LogCapture myLog;
};

TEST_F(InstanceApi, AddPortAddsThePortNamedAfterTheAddress) {
    std::string name;
    EXPECT_EQ(PMInstanceAPI::AddPort("10.0.0.7", name), 0);
    EXPECT_EQ(name, "10_0_0_7.");
    EXPECT_EQ(Ports(), (std::vector<std::string>{"10_0_0_7."}));
    EXPECT_TRUE(myLog.Contains("Address 10.0.0.7 ok, portname: 10_0_0_7."));
}

TEST_F(InstanceApi, AnAddressThatIsNoPrinterGives2250AndAnEmptyName) {
    DataStreamBuffer in, out;
    in.PutString(std::string(79, 'a'));
    EXPECT_EQ(Call("AddPort", in, out), PMInstanceAPI::kNoPrinter);
    ASSERT_EQ(out.GetLength(), 4u); // an empty text: its length 0
    EXPECT_EQ(out.GetInt(), 0);
    std::string name = "x";
    EXPECT_EQ(PMInstanceAPI::AddPort("a\\b", name), PMInstanceAPI::kNoPrinter);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(Ports().empty());
}

TEST_F(InstanceApi, AddPortSilentTakesTheGivenNameOrMakesOne) {
    lumo::test::SpoolerStandIn spooler;
    EXPECT_EQ(PMInstanceAPI::AddPortSilent("10.0.0.1", ""), 0);
    EXPECT_EQ(PMInstanceAPI::AddPortSilent("10.0.0.1", ""), 0);
    EXPECT_EQ(PMInstanceAPI::AddPortSilent("10.0.0.2", "Office"), 0);
    EXPECT_EQ(PMInstanceAPI::AddPortSilent("10.0.0.3", std::string(79, 'n')),
              PMInstanceAPI::kNoPrinter);
    EXPECT_EQ(Ports(), (std::vector<std::string>{"Office", "10_0_0_1."}));
    EXPECT_TRUE(myLog.Contains("Address: 10.0.0.2, PortName: Office"));
}

TEST_F(InstanceApi, VersionAnswersTheFourNumbersOfTheModulesFileVersion) {
    DataStreamBuffer in, out;
    EXPECT_EQ(Call("Version", in, out), 0);
    EXPECT_EQ(out.GetLength(), 16u);
    auto version = Zorvik::System::File::GetFileVersion(Zorvik::System::File::ModulePath());
    int major = -1, minor = -1, build = -1, revision = -1;
    EXPECT_TRUE(PMInstanceAPI::Version(major, minor, build, revision));
    EXPECT_EQ(major, static_cast<int>(version.major));
    EXPECT_EQ(minor, static_cast<int>(version.minor));
    EXPECT_EQ(build, static_cast<int>(version.build));
    EXPECT_EQ(revision, static_cast<int>(version.revision));
    EXPECT_EQ(major, 2);
    // Names are exact: another case is no endpoint.
    EXPECT_EQ(Call("version", in, out), 1708);
}

TEST_F(InstanceApi, WithoutAServerTheClientHearsNoServerAndAVersionOfZeros) {
    PMInstanceAPI::Instance().Stop();
    EXPECT_FALSE(PMInstanceAPI::Instance().IsRunning());
    std::string name = "x";
    EXPECT_EQ(PMInstanceAPI::AddPort("10.0.0.7", name), 1722);
    EXPECT_EQ(name, "");
    int major = -1, minor = -1, build = -1, revision = -1;
    EXPECT_TRUE(PMInstanceAPI::Version(major, minor, build, revision));
    EXPECT_EQ(major + minor + build + revision, 0);
    // A new start serves again under the same name.
    PMInstanceAPI::Instance().Start();
    PMInstanceAPI::Instance().Start(); // once is enough
    EXPECT_EQ(PMInstanceAPI::AddPort("10.0.0.7", name), 0);
}

// A client's built-in shutdown call ends the server by itself: its owner learns that,
// lets it go once (at the next start, or at the stop), and a new start serves again.
TEST_F(InstanceApi, AShutdownCallEndsTheServerAndTheNextStartServesAgain) {
    DataStreamBuffer in, out;
    EXPECT_EQ(Call("ShutDownRpcServer", in, out), 0);
    for (int i = 0; i < 1000 && PMInstanceAPI::Instance().IsRunning(); ++i)
        winhost::Sleep(10);
    EXPECT_FALSE(PMInstanceAPI::Instance().IsRunning());
    std::string name;
    EXPECT_EQ(PMInstanceAPI::AddPort("10.0.0.7", name), 1722);
    PMInstanceAPI::Instance().Start();
    EXPECT_TRUE(PMInstanceAPI::Instance().IsRunning());
    EXPECT_EQ(PMInstanceAPI::AddPort("10.0.0.7", name), 0);
    // Ended again by a client, then stopped by the monitor's shutdown: stopped once.
    EXPECT_EQ(Call("ShutDownRpcServer", in, out), 0);
    PMInstanceAPI::Instance().Stop();
    PMInstanceAPI::Instance().Stop();
    EXPECT_FALSE(PMInstanceAPI::Instance().IsRunning());
}

} // namespace
