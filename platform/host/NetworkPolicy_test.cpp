// The machine's network policy: what a process in the computer's own network namespace
// may send and ask with network=isolated, and that the namespace test tells a private
// network from the computer's own.
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/socket.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace winhost;
using lumo::test::SocketLibrary;

std::string NewFile(const std::string& name) {
    std::string path = lumo::test::MakeTempFolder("probe") + "/" + name;
    std::ofstream(path) << name;
    return path;
}

// Makes this process look as if it ran in the computer's own namespace (or not).
void PretendComputersNamespace(bool own) {
    std::string a = NewFile("own");
    hosted::SetNetworkNamespaceProbe(a, own ? a : NewFile("computer"));
}

void UseNetwork(const char* policy) {
    hosted::MachineConfig c;
    c.network = policy;
    lumo::test::ConfigureMachine(c);
}

int SendTo(const char* address, USHORT port) {
    IN_ADDR a{};
    LookupHostAddress(address, &a);
    SOCKET s = OpenSocket(SocketKind::Datagram);
    SetSocketOption(s, SocketOption::Broadcast, 1);
    SOCKADDR_IN to = MakeSocketAddress(NetworkToHost32(a.S_addr), port);
    int result = SendDatagram(s, "x", 1, to);
    DWORD error = GetLastError();
    CloseSocket(s);
    SetLastError(error);
    return result;
}

TEST(NetworkPolicy, ThisTestRunsInAPrivateNetwork) {
    EXPECT_TRUE(lumo::test::RequirePrivateNetwork());
    std::string reason;
    EXPECT_FALSE(hosted::InComputersNetworkNamespace(&reason)) << reason;
}

TEST(NetworkPolicy, IsolatedRefusesEverySendButLoopbackFromTheComputersNamespace) {
    UseNetwork("isolated");
    PretendComputersNamespace(true);
    SocketLibrary library;
    lumo::test::LogCapture capture;
    struct Case {
        const char* address;
        USHORT port;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", 9, true},        {"127.1.2.3", 9, true},
        {"198.18.0.10", 10260, false}, {"255.255.255.255", 10260, false},
        {"10.0.0.7", 9100, false},     {"255.255.255.255", 0, true}, // a probe sends nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + ":" + std::to_string(c.port));
        int result = SendTo(c.address, c.port);
        if (c.allowed) {
            EXPECT_EQ(result, 1);
        } else {
            EXPECT_EQ(result, SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEACCES));
            EXPECT_TRUE(capture.Contains(std::string("send to ") + c.address)) << capture.Dump();
        }
    }
    // The text says what to do about it, once per address.
    EXPECT_TRUE(capture.Contains("./lumo net")) << capture.Dump();
    EXPECT_TRUE(capture.Contains("network=open")) << capture.Dump();
    SendTo("198.18.0.10", 10260);
    EXPECT_EQ(capture.Count("send to 198.18.0.10"), 1u);

    SOCKET s = OpenSocket(SocketKind::Stream);
    EXPECT_EQ(ConnectSocket(s, MakeSocketAddress(0xC612000A, 10260)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEACCES));
    CloseSocket(s);

    DatagramStep step = DatagramStep::None;
    SOCKADDR_IN local{};
    EXPECT_EQ(
        SendDatagramFromPort(0, MakeSocketAddress(kAddressBroadcast, 10260), "x", 1, &local, &step),
        SOCKET_ERROR);
    EXPECT_EQ(step, DatagramStep::Send);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEACCES));
}

TEST(NetworkPolicy, IsolatedAsksNoResolverButReadsTheHostsFile) {
    UseNetwork("isolated");
    PretendComputersNamespace(true);
    SocketLibrary library;
    lumo::test::WriteHostsFile("198.18.0.10 printer1\n");
    faults::Arm("unrelated.point", 1000); // so that every point is counted
    IN_ADDR a{};
    EXPECT_EQ(LookupHostAddress("printer1", &a), 0);
    EXPECT_EQ(a.S_addr, HostToNetwork32(0xC612000A));
    EXPECT_EQ(LookupHostAddress("printer2.example", &a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEACCES));
    EXPECT_EQ(faults::Calls("socket.resolver"), 0u);
    EXPECT_EQ(faults::Calls("socket.lookup"), 2u);
}

TEST(NetworkPolicy, APrivateNamespaceOrAnOpenNetworkMaySendAnywhere) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    struct Case {
        const char* policy;
        bool computersNamespace;
    } cases[] = {{"isolated", false}, {"open", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        // Each case in a child: the policy is read once per process.
        EXPECT_EQ(lumo::test::RunChild([&] {
                      UseNetwork(c.policy);
                      PretendComputersNamespace(c.computersNamespace);
                      SocketLibrary library;
                      return SendTo("198.18.0.10", 10260) == 1 &&
                                     SendTo("255.255.255.255", 10260) == 1
                                 ? 0
                                 : 1;
                  }),
                  0);
    }
}

} // namespace
