// One socket with the system's waits, time-outs, cancellation and closing, over real
// sockets: loopback where that is enough, the private network for broadcasts.
#include "WireClient.h"
#include "net/IPNetwork.h"
#include "support/LogCapture.h"
#include "support/LoopbackPeer.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/hosted.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using lumo::printserver::Bytes;
using lumo::printserver::UdpClient;
using lumo::test::UseTimeScale;
using Zorvik::Net::IPAddress;
using Zorvik::Net::IPNetwork;

namespace {

// A loopback TCP peer of the host that accepts one connection.
class Peer : public lumo::test::LoopbackPeer {
public:
    using LoopbackPeer::LoopbackPeer;
    IPAddress Address() const { return IPAddress(LoopbackPeer::Address().c_str()); }
};

class IPNetworkTest : public testing::Test {
protected:
    lumo::test::SocketLibrary myLibrary;
};

class Connected : public IPNetworkTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(myNet.OpenConnection(myPeer.Address()));
        myPeer.Accept();
    }
    Peer myPeer;
    IPNetwork myNet;
};

TEST_F(Connected, SendsAreTheBytesOnTheWireAndTheAddressesAreKept) {
    EXPECT_EQ(myNet.GetRemoteAddress().ToString(), myPeer.Address().ToString());
    EXPECT_EQ(myNet.GetLocalAddress().GetIPString(), "127.0.0.1");
    EXPECT_NE(myNet.GetLocalAddress().GetPort(), 0);
    std::string got;
    std::thread peer([&] {
        got = myPeer.ReadToEnd(); // until the half-close
        myPeer.CloseConnection();
    });
    EXPECT_TRUE(myNet.Send("\x22\x01\x03\x00", 4, "abc", 3));
    EXPECT_TRUE(myNet.Send("!", 1));
    EXPECT_TRUE(myNet.ShutdownConnectionWait());
    peer.join();
    EXPECT_EQ(got, std::string("\x22\x01\x03\x00", 4) + "abc!");
}

TEST_F(Connected, ReceiveCompleteReturnsWhatCameWhenThePeerCloses) {
    myPeer.Send("1234");
    myPeer.CloseConnection();
    BYTE buf[10] = {};
    bool closed = false;
    ASSERT_TRUE(myNet.ReceiveComplete(buf, 10, closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "1234");
    EXPECT_EQ(buf[4], 0);
}

TEST_F(Connected, ReceiveCompleteCollectsPiecesToTheFullSize) {
    std::thread sender([&] {
        for (const char* piece : {"ab", "cde", "fghij", "klm"}) {
            myPeer.Send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    BYTE buf[10];
    bool closed = true;
    ASSERT_TRUE(myNet.ReceiveComplete(buf, 10, closed));
    sender.join();
    EXPECT_FALSE(closed);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "abcdefghij");
    DWORD got = 0;
    ASSERT_TRUE(myNet.Receive(buf, 10, got, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "klm");
}

TEST(IPNetworkTimeouts, ReceiveOnASilentConnectionWithAndWithoutAcceptTimeout) {
    UseTimeScale(10);
    lumo::test::SocketLibrary library;
    lumo::test::LogCapture capture(2);
    Peer peer;
    IPNetwork net;
    ASSERT_TRUE(net.OpenConnection(peer.Address()));
    peer.Accept();
    net.SetTimeouts(1500, 0xFFFFFFFF);
    BYTE buf[4];
    DWORD got = 99;
    ULONGLONG start = winhost::GetTickCount64();
    EXPECT_TRUE(net.Receive(buf, sizeof buf, got, true));
    ULONGLONG took = winhost::GetTickCount64() - start;
    EXPECT_EQ(got, 0u);
    // 1 s + 500 000 us.
    EXPECT_GE(took, 1500u);
    EXPECT_LT(took, 5000u);
    EXPECT_FALSE(capture.Contains("WaitForSockets failed"));
    EXPECT_FALSE(net.Receive(buf, sizeof buf, got, false));
    EXPECT_TRUE(capture.Contains("WaitForSockets failed"));
    EXPECT_FALSE(capture.Contains(":E:")) << capture.Dump();
    // A size of 0 asks for nothing and waits for nothing.
    start = winhost::GetTickCount64();
    EXPECT_TRUE(net.Receive(buf, 0, got, false));
    EXPECT_LT(winhost::GetTickCount64() - start, 1000u);
}

TEST_F(Connected, APeerThatResetsFailsTheSendWithoutSignal) {
    lumo::test::LogCapture capture(1);
    myPeer.Reset();
    std::string block(64 * 1024, 'x');
    bool sent = true;
    for (int i = 0; i < 10 && sent; ++i)
        sent = myNet.Send(block.data(), static_cast<DWORD>(block.size()));
    EXPECT_FALSE(sent);
    EXPECT_TRUE(
        capture.Contains("there was a send error for 127.0.0.1:" + std::to_string(myPeer.Port()) +
                         ", An existing connection was forcibly closed by the remote "
                         "host."))
        << capture.Dump();
}

TEST_F(Connected, ShutdownConnectionLearnsTheCloseFromAConcurrentReceive) {
    lumo::test::LogCapture capture(2);
    std::thread reader([&] {
        BYTE buf[16];
        DWORD got = 1;
        while (myNet.Receive(buf, sizeof buf, got, false) && got > 0) {
        }
    });
    std::thread peer([&] {
        myPeer.ReadToEnd(); // sees the half-close
        myPeer.CloseConnection();
    });
    ULONGLONG start = winhost::GetTickCount64();
    EXPECT_TRUE(myNet.ShutdownConnection());
    EXPECT_LT(winhost::GetTickCount64() - start, 1000u);
    reader.join();
    peer.join();
    EXPECT_TRUE(capture.Contains("IPNetwork::ShutdownConnection - closed")) << capture.Dump();
    EXPECT_FALSE(capture.Contains("Failed to wait for close"));
}

TEST_F(Connected, ShutdownConnectionWaitDrainsUntilThePeerCloses) {
    lumo::test::LogCapture capture(2);
    std::thread peer([&] {
        myPeer.Send(std::string(1000, 'r')); // replies the drain discards
        myPeer.ReadToEnd();
        myPeer.CloseConnection();
    });
    EXPECT_TRUE(myNet.ShutdownConnectionWait());
    peer.join();
    EXPECT_TRUE(capture.Contains("Remote reply closed the chanel")) << capture.Dump();
}

TEST(IPNetworkTimeouts, ShutdownConnectionWaitGivesUpOnAPeerThatNeverCloses) {
    UseTimeScale(200);
    lumo::test::SocketLibrary library;
    lumo::test::LogCapture capture(2);
    Peer peer;
    IPNetwork net;
    ASSERT_TRUE(net.OpenConnection(peer.Address()));
    peer.Accept(); // and never closes
    ULONGLONG start = winhost::GetTickCount64();
    EXPECT_TRUE(net.ShutdownConnectionWait());
    ULONGLONG took = winhost::GetTickCount64() - start;
    EXPECT_GE(took, IPNetwork::kDrainBound);
    EXPECT_LT(took, IPNetwork::kDrainBound + 60000);
    EXPECT_TRUE(capture.Contains("Chanel not closed by remote reply")) << capture.Dump();
}

TEST_F(Connected, CancelEndsTheDrainOfShutdownConnectionWait) {
    lumo::test::LogCapture capture(1);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        myNet.Cancel();
    });
    EXPECT_TRUE(myNet.ShutdownConnectionWait());
    canceller.join();
    EXPECT_FALSE(capture.Contains(":E:")) << capture.Dump();
    EXPECT_FALSE(myNet.IsOpen());
}

TEST_F(IPNetworkTest, CancelFromAnotherThreadEndsAWaitingReceiveDatagramQuietly) {
    lumo::test::LogCapture capture(2);
    IPNetwork net;
    ASSERT_TRUE(net.OpenReceiveDatagramShared(0));
    std::atomic<bool> returned{false};
    bool result = true;
    DWORD length = 99;
    std::thread receiver([&] {
        BYTE buf[64];
        result = net.ReceiveDatagram(buf, sizeof buf, length);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    net.Cancel();
    receiver.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(capture.Contains(":E:")) << capture.Dump();
    EXPECT_FALSE(capture.Contains("WaitForSockets failed")) << capture.Dump();
    // Opening again clears the cancellation.
    EXPECT_TRUE(net.OpenReceiveDatagramShared(0));
    EXPECT_FALSE(net.IsCancelled());
}

TEST_F(IPNetworkTest, CancelEndsAConnectThatGetsNoAnswer) {
    lumo::test::LogCapture capture(1);
    Peer listener(0); // takes nothing
    IPAddress to = listener.Address();
    IPNetwork first, second;
    ASSERT_TRUE(first.OpenConnection(to)); // fills the backlog: the next SYN is not answered
    std::atomic<bool> returned{false};
    bool result = true;
    std::thread connecter([&] {
        result = second.OpenConnection(to);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    second.Cancel();
    connecter.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(capture.Contains(":E:")) << capture.Dump();
}

TEST_F(IPNetworkTest, AConnectionRefusedIsAnError) {
    lumo::test::LogCapture capture(1);
    USHORT port;
    {
        Peer gone;
        port = gone.Port();
    }
    IPNetwork net;
    IPAddress to(("127.0.0.1:" + std::to_string(port)).c_str());
    EXPECT_FALSE(net.OpenConnection(to));
    EXPECT_TRUE(capture.Contains("no connection to " + to.ToString() +
                                 ", No connection could be made because the target machine "
                                 "actively refused it."))
        << capture.Dump();
    EXPECT_FALSE(net.IsOpen());
}

TEST_F(IPNetworkTest, DatagramsCarryTheirSenderAndTheLocalPort) {
    IPNetwork listener, sender;
    ASSERT_TRUE(listener.OpenReceiveDatagramShared(0));
    USHORT port = listener.GetLocalAddress().GetPort();
    ASSERT_NE(port, 0);
    IPAddress to(("127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_TRUE(sender.SendDatagram(to, "\x24\x03\x00\x50\xC3", 5));
    EXPECT_EQ(sender.GetRemoteAddress(), to);
    BYTE buf[2048];
    DWORD length = 0;
    ASSERT_TRUE(listener.ReceiveDatagram(buf, sizeof buf, length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), length),
              std::string("\x24\x03\x00\x50\xC3", 5));
    EXPECT_EQ(listener.GetRemoteAddress().GetPort(), sender.GetLocalAddress().GetPort());
    EXPECT_EQ(listener.GetRemoteAddress().GetIPString(), "127.0.0.1");
}

TEST_F(IPNetworkTest, ADatagramFromTheListenersPortLeavesItTheReply) {
    // The unicast dispatcher listens on its port while requests go out from that port: the
    // answer must reach the listener.
    IPNetwork listener, requester;
    ASSERT_TRUE(listener.OpenReceiveDatagramShared(0));
    USHORT port = listener.GetLocalAddress().GetPort();
    UdpClient server;
    IPAddress to(("127.0.0.1:" + std::to_string(server.Port())).c_str());
    ASSERT_TRUE(requester.SendDatagram(port, to, "\x02", 1));
    EXPECT_EQ(requester.GetLocalAddress().GetPort(), port);
    // The server answers the source port at once.
    auto request = server.Receive(std::chrono::seconds(5), "127.0.0.1");
    ASSERT_TRUE(request);
    ASSERT_EQ(request->bytes.size(), 1u);
    EXPECT_EQ(request->fromPort, port);
    server.SendTo(request->from, request->fromPort, Bytes{0x03, 0x01});
    listener.SetTimeout(5000);
    BYTE got[64];
    DWORD length = 0;
    ASSERT_TRUE(listener.ReceiveDatagram(got, sizeof got, length));
    EXPECT_EQ(length, 2u);
}

TEST_F(IPNetworkTest, TheSharedPortTakesBroadcastsInEveryListener) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    IPNetwork first, second, sender;
    ASSERT_TRUE(first.OpenReceiveDatagramShared(0));
    USHORT port = first.GetLocalAddress().GetPort();
    ASSERT_TRUE(second.OpenReceiveDatagramShared(port));
    ASSERT_TRUE(sender.SendDatagram(IPAddress(0xFFFFFFFF, port), "\x24\x03\x00\x14\x28", 5));
    for (IPNetwork* listener : {&first, &second}) {
        listener->SetTimeout(5000);
        BYTE buf[64];
        DWORD length = 0;
        ASSERT_TRUE(listener->ReceiveDatagram(buf, sizeof buf, length));
        EXPECT_EQ(length, 5u);
    }
    EXPECT_TRUE(IPNetwork::IsTcpIpInitialized());
}

TEST_F(IPNetworkTest, ABindFailureIsReported) {
    lumo::test::LogCapture capture(1);
    UdpClient taken; // bound to 0.0.0.0 without reuse
    IPNetwork net;
    EXPECT_FALSE(net.OpenReceiveDatagramShared(taken.Port()));
    EXPECT_TRUE(capture.Contains("Bind error, Only one usage of each socket address"))
        << capture.Dump();
    EXPECT_FALSE(net.IsOpen());
    EXPECT_FALSE(net.SendDatagram(taken.Port(), IPAddress("127.0.0.1:9"), "x", 1));
    EXPECT_EQ(capture.Count("Bind error"), 2u);
}

TEST(IPNetworkPolicy, ASendTheNetworkPolicyRefusesIsASendError) {
    std::string probe = lumo::test::MakeTempFolder("probe") + "/same";
    std::ofstream(probe) << "x";
    winhost::hosted::SetNetworkNamespaceProbe(probe, probe); // as in the computer's own
    lumo::test::SocketLibrary library;
    lumo::test::LogCapture capture(1);
    IPNetwork net;
    EXPECT_FALSE(net.SendDatagram(IPAddress("198.18.0.10:10260"), "\x02", 1));
    EXPECT_TRUE(capture.Contains("Send error to '198.18.0.10:10260', An attempt was made to "
                                 "access a socket in a way forbidden by its access permissions."))
        << capture.Dump();
    EXPECT_TRUE(capture.Contains("network policy refused to send to 198.18.0.10:10260"));
    // Loopback stays open, and the broadcast probe sends nothing.
    EXPECT_TRUE(net.SendDatagram(IPAddress("127.0.0.1:9"), "\x02", 1));
    EXPECT_TRUE(IPNetwork::IsTcpIpInitialized());
}

} // namespace
