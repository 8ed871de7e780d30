// The contract of the platform's sockets: blocking calls with the platform's results and
// error numbers, closing from another thread, the connect bound, datagrams on a shared
// port, and sends from a local port that this process already listens on.
#include "host/SocketLibrary.h"
#include "host/SocketObject.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/socket.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace winhost;
using lumo::test::SocketLibrary;

// A loopback TCP listener of the host, playing the peer.
struct Listener {
    int fd = -1;
    USHORT port = 0;
    explicit Listener(int backlog = 8) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, backlog);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    SOCKADDR_IN Address() const { return MakeSocketAddress(kAddressLoopback, port); }
    int Accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A host UDP socket on loopback, playing a peer of datagrams.
struct UdpPeer {
    int fd = -1;
    USHORT port = 0;
    UdpPeer() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpPeer() { ::close(fd); }
    // The next datagram and the port it came from; -1 when none came within 5 s.
    int Receive(std::string* data, USHORT* fromPort) {
        char buf[2048];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0)
            return -1;
        data->assign(buf, static_cast<size_t>(got));
        *fromPort = ntohs(from.sin_port);
        return static_cast<int>(got);
    }
    void SendTo(USHORT port, const std::string& data) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
};

USHORT LocalPort(SOCKET s) {
    SOCKADDR_IN a{};
    GetSocketLocalAddress(s, &a);
    return NetworkToHost16(a.sin_port);
}

SOCKET ConnectedTo(const Listener& listener) {
    SOCKET s = OpenSocket(SocketKind::Stream);
    EXPECT_EQ(ConnectSocket(s, listener.Address()), 0) << WSAGetLastError();
    return s;
}

SOCKET BoundDatagram(USHORT port, bool reuse = true) {
    SOCKET s = OpenSocket(SocketKind::Datagram);
    SetSocketOption(s, SocketOption::Broadcast, 1);
    if (reuse)
        SetSocketOption(s, SocketOption::ReuseAddress, 1);
    EXPECT_EQ(BindSocket(s, MakeSocketAddress(kAddressAny, port)), 0) << WSAGetLastError();
    return s;
}

TEST(Sockets, CallsNeedTheLibraryStarted) {
    EXPECT_EQ(OpenSocket(SocketKind::Stream), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSANOTINITIALISED));
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    IN_ADDR a{};
    EXPECT_EQ(LookupHostAddress("localhost", &a), SOCKET_ERROR);

    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(WSAStartup(0x0001, &data), static_cast<int>(WSAVERNOTSUPPORTED));
    SOCKET s = OpenSocket(SocketKind::Stream);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(CloseSocket(s), 0);
    EXPECT_EQ(CloseSocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(Sockets, GatheredSendArrivesAsOneStreamAndReceiveSeesTheClose) {
    SocketLibrary library;
    Listener listener;
    SOCKET s = ConnectedTo(listener);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    int flag = 0;
    ASSERT_EQ(SetSocketOption(s, SocketOption::NoDelay, 1), 0);
    ASSERT_EQ(GetSocketOption(s, SocketOption::NoDelay, &flag), 0);
    EXPECT_EQ(flag, 1);

    std::string header = "\x22\x01\x05", body = "hello";
    header.push_back('\0');
    WSABUF pieces[2] = {{static_cast<ULONG>(header.size()), header.data()},
                        {static_cast<ULONG>(body.size()), body.data()}};
    EXPECT_EQ(SendGatheredOnSocket(s, pieces, 2, INFINITE), 9);
    char got[16] = {};
    size_t have = 0;
    while (have < 9) {
        ssize_t n = ::recv(peer, got + have, sizeof got - have, 0);
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::string(got, 9), header + body);

    ::send(peer, "abc", 3, 0);
    char buf[8];
    EXPECT_EQ(ReceiveOnSocket(s, buf, sizeof buf), 3);
    ::close(peer);
    EXPECT_EQ(ReceiveOnSocket(s, buf, sizeof buf), 0);
    CloseSocket(s);
}

TEST(Sockets, APeerThatResetsFailsTheSendWithoutASignal) {
    SocketLibrary library;
    Listener listener;
    SOCKET s = ConnectedTo(listener);
    int peer = listener.Accept();
    linger hard{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer);
    std::vector<char> block(64 * 1024, 'x');
    // The first send may still be taken before the reset is seen; a later one fails. A
    // signal would end this test process here.
    int result = 0;
    for (int i = 0; i < 10 && result != SOCKET_ERROR; ++i)
        result = SendOnSocket(s, block.data(), static_cast<int>(block.size()), INFINITE);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNRESET));
    CloseSocket(s);
}

TEST(Sockets, SendAfterOwnShutdownIsRefused) {
    SocketLibrary library;
    Listener listener;
    SOCKET s = ConnectedTo(listener);
    int peer = listener.Accept();
    ASSERT_EQ(ShutdownSocket(s, SocketDirection::Send), 0);
    char buf[4];
    EXPECT_EQ(::recv(peer, buf, sizeof buf, 0), 0); // the peer sees the end
    EXPECT_EQ(SendOnSocket(s, "x", 1, INFINITE), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAESHUTDOWN));
    ::close(peer);
    CloseSocket(s);
}

TEST(Sockets, ASendThatCannotFinishEndsAtItsTimeOut) {
    lumo::test::UseTimeScale(10);
    SocketLibrary library;
    Listener listener;
    SOCKET s = ConnectedTo(listener);
    int peer = listener.Accept(); // never reads
    SetSocketOption(s, SocketOption::SendBuffer, 4096);
    std::vector<char> block(16 * 1024 * 1024, 'x');
    DWORD start = GetTickCount();
    EXPECT_EQ(SendOnSocket(s, block.data(), static_cast<int>(block.size()), 2000), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAETIMEDOUT));
    EXPECT_GE(GetTickCount() - start, 1900u);
    ::close(peer);
    CloseSocket(s);
}

// A call blocked on a socket, ended by CloseSocket from another thread.
struct BlockedCall {
    const char* name;
    std::function<SOCKET(Listener&)> open;
    std::function<int(SOCKET, Listener&)> call;
};

TEST(Sockets, CloseFromAnotherThreadEndsABlockedCall) {
    SocketLibrary library;
    std::vector<char> block(16 * 1024 * 1024, 'x');
    const BlockedCall calls[] = {
        {"receive", [](Listener& l) { return ConnectedTo(l); },
         [](SOCKET s, Listener&) {
             char b[4];
             return ReceiveOnSocket(s, b, sizeof b);
         }},
        {"wait for reading", [](Listener& l) { return ConnectedTo(l); },
         [](SOCKET s, Listener&) { return WaitForSocket(s, false, INFINITE); }},
        {"send to a peer that never reads",
         [](Listener& l) {
             SOCKET s = ConnectedTo(l);
             SetSocketOption(s, SocketOption::SendBuffer, 4096);
             return s;
         },
         [&block](SOCKET s, Listener&) {
             return SendOnSocket(s, block.data(), static_cast<int>(block.size()), INFINITE);
         }},
        {"receive a datagram", [](Listener&) { return BoundDatagram(0); },
         [](SOCKET s, Listener&) {
             char b[16];
             SOCKADDR_IN from{};
             return ReceiveDatagram(s, b, sizeof b, &from);
         }},
        {"connect to a full backlog",
         [](Listener& l) {
             // The listener's queue holds one connection; the next one's SYN goes
             // unanswered.
             ConnectedTo(l);
             return OpenSocket(SocketKind::Stream);
         },
         [](SOCKET s, Listener& l) { return ConnectSocket(s, l.Address()); }},
    };
    for (const BlockedCall& c : calls) {
        SCOPED_TRACE(c.name);
        Listener listener(0);
        SOCKET s = c.open(listener);
        int result = 0;
        DWORD error = 0;
        std::atomic<bool> done{false};
        std::thread caller([&] {
            result = c.call(s, listener);
            error = GetLastError();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done.load()) << "the call did not block";
        EXPECT_EQ(CloseSocket(s), 0);
        caller.join();
        EXPECT_EQ(result, SOCKET_ERROR);
        EXPECT_EQ(error, WSAEINTR);
    }
}

TEST(Sockets, TheDescriptorStaysUntilNoCallHoldsTheSocket) {
    SocketLibrary library;
    SOCKET s = OpenSocket(SocketKind::Datagram);
    std::shared_ptr<host::SocketObject> inside = host::FindSocket(s); // a call "inside"
    ASSERT_TRUE(inside);
    int fd = inside->Descriptor();
    ASSERT_EQ(CloseSocket(s), 0);
    // Closed for every new call, but the descriptor is still this socket's ...
    char b[4];
    SOCKADDR_IN from{};
    EXPECT_EQ(ReceiveDatagram(s, b, sizeof b, &from), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    SOCKET other = OpenSocket(SocketKind::Datagram);
    EXPECT_NE(host::FindSocket(other)->Descriptor(), fd);
    // ... until the last call has left.
    inside.reset();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    CloseSocket(other);
}

TEST(Sockets, AConnectWithoutAnswerGivesUpAfterTheLibrarysBound) {
    lumo::test::UseTimeScale(20);
    SocketLibrary library;
    Listener listener(0);
    SOCKET first = ConnectedTo(listener);
    SOCKET s = OpenSocket(SocketKind::Stream);
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(ConnectSocket(s, listener.Address()), SOCKET_ERROR);
    ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAETIMEDOUT));
    EXPECT_GE(took, 20500u);
    EXPECT_LT(took, 40000u);
    CloseSocket(s);
    CloseSocket(first);
}

TEST(Sockets, ConnectRefusedAndTheAddressZero) {
    SocketLibrary library;
    USHORT unused;
    {
        Listener listener;
        unused = listener.port;
    }
    SOCKET s = OpenSocket(SocketKind::Stream);
    EXPECT_EQ(ConnectSocket(s, MakeSocketAddress(kAddressLoopback, unused)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNREFUSED));
    CloseSocket(s);
    s = OpenSocket(SocketKind::Stream);
    EXPECT_EQ(ConnectSocket(s, MakeSocketAddress(kAddressAny, 80)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEADDRNOTAVAIL));
    CloseSocket(s);
}

TEST(Sockets, DescriptorsAbove1023Work) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2048) {
        limit.rlim_cur = 2048;
        if (limit.rlim_max < 2048)
            limit.rlim_max = 2048; // root may raise the hard limit
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0) << "cannot allow 2048 descriptors";
    }
    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() < 1100)
        fillers.push_back(dup(0));
    SocketLibrary library;
    Listener listener;
    SOCKET s = ConnectedTo(listener);
    EXPECT_GT(host::FindSocket(s)->Descriptor(), 1023);
    int peer = listener.Accept();
    EXPECT_EQ(WaitForSocket(s, false, 100), 0);
    ::send(peer, "z", 1, 0);
    EXPECT_EQ(WaitForSocket(s, false, INFINITE), 1);
    EXPECT_EQ(WaitForSocket(s, true, 0), 1);
    char b;
    EXPECT_EQ(ReceiveOnSocket(s, &b, 1), 1);
    ::close(peer);
    CloseSocket(s);
    for (int fd : fillers)
        ::close(fd);
}

TEST(Sockets, ADatagramLargerThanTheBufferIsReportedAndTruncated) {
    SocketLibrary library;
    SOCKET s = BoundDatagram(0);
    UdpPeer peer;
    peer.SendTo(LocalPort(s), "0123456789");
    char b[4];
    SOCKADDR_IN from{};
    EXPECT_EQ(ReceiveDatagram(s, b, sizeof b, &from), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEMSGSIZE));
    EXPECT_EQ(std::string(b, 4), "0123");
    EXPECT_EQ(NetworkToHost16(from.sin_port), peer.port);
    CloseSocket(s);
}

TEST(Sockets, ADatagramToPortZeroIsAProbeThatNeedsBroadcastPermission) {
    SocketLibrary library;
    SOCKET s = OpenSocket(SocketKind::Datagram);
    SOCKADDR_IN all = MakeSocketAddress(kAddressBroadcast, 0);
    EXPECT_EQ(SendDatagram(s, "", 0, all), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEACCES));
    SetSocketOption(s, SocketOption::Broadcast, 1);
    EXPECT_EQ(SendDatagram(s, "", 0, all), 0);
    CloseSocket(s);
}

TEST(Sockets, TheReceiveBufferGrowsBeyondTheDefault) {
    SocketLibrary library;
    SOCKET s = OpenSocket(SocketKind::Datagram);
    int before = 0, after = 0;
    ASSERT_EQ(GetSocketOption(s, SocketOption::ReceiveBuffer, &before), 0);
    ASSERT_EQ(SetSocketOption(s, SocketOption::ReceiveBuffer, 8 * 1024 * 1024), 0);
    ASSERT_EQ(GetSocketOption(s, SocketOption::ReceiveBuffer, &after), 0);
    EXPECT_GE(after, before);
    if (geteuid() == 0) { // root may go beyond the host's limit
        EXPECT_EQ(after, 8 * 1024 * 1024);
    }
    CloseSocket(s);
}

TEST(Sockets, SharedPortTakesBroadcastsBesideASimulatorsSocket) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    SocketLibrary library;
    // The simulator binds with port reuse as well; the monitor's sockets bind beside it.
    int sim = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(sim, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(sim, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(::bind(sim, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t n = sizeof any;
    getsockname(sim, reinterpret_cast<sockaddr*>(&any), &n);
    USHORT port = ntohs(any.sin_port);

    SOCKET a = BoundDatagram(port), b = BoundDatagram(port);
    SOCKET sender = BoundDatagram(0);
    EXPECT_EQ(SendDatagram(sender, "ping", 4, MakeSocketAddress(kAddressBroadcast, port)), 4);
    for (SOCKET s : {a, b}) {
        ASSERT_EQ(WaitForSocket(s, false, 5000), 1);
        char buf[8];
        SOCKADDR_IN from{};
        EXPECT_EQ(ReceiveDatagram(s, buf, sizeof buf, &from), 4);
    }
    char buf[8];
    EXPECT_EQ(::recv(sim, buf, sizeof buf, 0), 4);
    // Without address reuse the port is taken.
    SOCKET c = OpenSocket(SocketKind::Datagram);
    EXPECT_EQ(BindSocket(c, MakeSocketAddress(kAddressAny, port)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEADDRINUSE));
    for (SOCKET s : {a, b, c, sender})
        CloseSocket(s);
    ::close(sim);
}

TEST(Sockets, ASendFromAPortThisProcessListensOnLeavesTheRepliesToTheListener) {
    SocketLibrary library;
    SOCKET listener = BoundDatagram(0);
    USHORT port = LocalPort(listener);
    UdpPeer peer;
    SOCKADDR_IN local{};
    DatagramStep step = DatagramStep::Create;
    ASSERT_EQ(SendDatagramFromPort(port, MakeSocketAddress(kAddressLoopback, peer.port), "req", 3,
                                   &local, &step),
              3);
    EXPECT_EQ(step, DatagramStep::None);
    EXPECT_EQ(NetworkToHost16(local.sin_port), port);
    std::string got;
    USHORT from = 0;
    ASSERT_EQ(peer.Receive(&got, &from), 3);
    EXPECT_EQ(got, "req");
    EXPECT_EQ(from, port);
    // The reply to that port reaches the listener, now and later.
    peer.SendTo(from, "rsp");
    ASSERT_EQ(WaitForSocket(listener, false, 5000), 1);
    char buf[8];
    SOCKADDR_IN sender{};
    EXPECT_EQ(ReceiveDatagram(listener, buf, sizeof buf, &sender), 3);
    CloseSocket(listener);

    // With no socket of ours on the port, a fresh one sends from it.
    ASSERT_EQ(SendDatagramFromPort(port, MakeSocketAddress(kAddressLoopback, peer.port), "again", 5,
                                   &local, &step),
              5);
    ASSERT_EQ(peer.Receive(&got, &from), 5);
    EXPECT_EQ(from, port);
}

TEST(Sockets, ASendFromAPortTellsTheStepThatFailed) {
    SocketLibrary library;
    SOCKET taken = BoundDatagram(0, false); // bound without reuse: nobody may share it
    USHORT port = LocalPort(taken);
    SetSocketOption(taken, SocketOption::Broadcast, 0); // and not ours to send through
    DatagramStep step = DatagramStep::None;
    SOCKADDR_IN local{};
    EXPECT_EQ(
        SendDatagramFromPort(port, MakeSocketAddress(kAddressLoopback, 9), "x", 1, &local, &step),
        SOCKET_ERROR);
    EXPECT_EQ(step, DatagramStep::Bind);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEADDRINUSE));
    faults::Arm("socket.option", 1);
    EXPECT_EQ(
        SendDatagramFromPort(0, MakeSocketAddress(kAddressLoopback, 9), "x", 1, &local, &step),
        SOCKET_ERROR);
    EXPECT_EQ(step, DatagramStep::Broadcast);
    CloseSocket(taken);
}

TEST(Sockets, FaultPointsFailTheirCalls) {
    SocketLibrary library;
    Listener listener;
    faults::Arm("socket.connect", 1, faults::Mode::Once, WSAENETUNREACH);
    SOCKET s = OpenSocket(SocketKind::Stream);
    EXPECT_EQ(ConnectSocket(s, listener.Address()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENETUNREACH));
    EXPECT_EQ(ConnectSocket(s, listener.Address()), 0);
    faults::Arm("socket.send", 1);
    EXPECT_EQ(SendOnSocket(s, "x", 1, INFINITE), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNRESET));
    faults::Arm("socket.create", 1);
    EXPECT_EQ(OpenSocket(SocketKind::Datagram), INVALID_SOCKET);
    CloseSocket(s);
}

} // namespace
