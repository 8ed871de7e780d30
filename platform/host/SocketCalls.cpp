// Sockets: making, setting up, binding, connecting, shutting down and closing them.

#include "host/BoundPorts.h"
#include "host/Clock.h"
#include "host/HandleTable.h"
#include "host/NetworkPolicy.h"
#include "host/SocketErrors.h"
#include "host/SocketLibrary.h"
#include "host/SocketObject.h"
#include "winhost/socket.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace winhost {
namespace {

using host::FailFromErrno;
using host::FailWith;
using host::SocketCall;
using host::SocketFaulted;
using host::SocketObject;

// How long a connect waits for an answer before it gives up, as the platform's TCP does
// with its retries (3 + 6 + 12 seconds), on the machine's time scale.
constexpr DWORD kConnectBound = 21000;

// The host's level and name of an option; force: the buffer sizes beyond the host's limit.
void HostOption(SocketOption option, bool force, int* level, int* name) {
    *level = SOL_SOCKET;
    *name = -1; // an option the host does not know: setsockopt refuses it
    switch (option) {
    case SocketOption::Broadcast:
        *name = SO_BROADCAST;
        break;
    case SocketOption::ReuseAddress:
        *name = SO_REUSEADDR;
        break;
    case SocketOption::ReceiveBuffer:
        *name = force ? SO_RCVBUFFORCE : SO_RCVBUF;
        break;
    case SocketOption::SendBuffer:
        *name = force ? SO_SNDBUFFORCE : SO_SNDBUF;
        break;
    case SocketOption::NoDelay:
        *level = IPPROTO_TCP;
        *name = TCP_NODELAY;
        break;
    }
}

bool IsBuffer(SocketOption option) {
    return option == SocketOption::ReceiveBuffer || option == SocketOption::SendBuffer;
}

int SetOption(SocketObject& socket, SocketOption option, int value) {
    if (option == SocketOption::NoDelay && socket.Kind() != SocketKind::Stream)
        return FailWith(WSAENOPROTOOPT);
    if (IsBuffer(option) && value < 0)
        return FailWith(WSAEINVAL);
    int level, name;
    HostOption(option, false, &level, &name);
    if (IsBuffer(option)) {
        // The system grants a buffer as large as the one asked for where the process may
        // exceed the host's limit (as root may), else up to that limit.
        int forced;
        HostOption(option, true, &level, &forced);
        if (setsockopt(socket.Descriptor(), level, forced, &value, sizeof value) == 0)
            return 0;
    }
    int flag = IsBuffer(option) ? value : (value != 0);
    if (setsockopt(socket.Descriptor(), level, name, &flag, sizeof flag) != 0)
        return FailFromErrno(errno);
    if (option == SocketOption::Broadcast)
        socket.SetBroadcast(flag != 0);
    return 0;
}

int GetOption(SocketObject& socket, SocketOption option, int* value) {
    if (!value)
        return FailWith(WSAEFAULT);
    if (option == SocketOption::NoDelay && socket.Kind() != SocketKind::Stream)
        return FailWith(WSAENOPROTOOPT);
    int level, name;
    HostOption(option, false, &level, &name);
    int v = 0;
    socklen_t length = sizeof v;
    if (getsockopt(socket.Descriptor(), level, name, &v, &length) != 0)
        return FailFromErrno(errno);
    // The host counts its bookkeeping into a buffer's size (twice what was asked); the
    // platform reports the size that was set.
    *value = IsBuffer(option) ? v / 2 : (v != 0);
    return 0;
}

int Connect(SocketObject& socket, const SOCKADDR_IN& peer) {
    if (peer.sin_addr.S_addr == 0)
        return FailWith(WSAEADDRNOTAVAIL);
    if (!host::NetworkPolicy::MaySendTo(NetworkToHost32(peer.sin_addr.S_addr),
                                        NetworkToHost16(peer.sin_port)))
        return FailWith(WSAEACCES);
    sockaddr_in to = host::ToHost(peer);
    if (::connect(socket.Descriptor(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return FailFromErrno(errno);
    switch (socket.Wait(POLLOUT, host::Deadline(kConnectBound))) {
    case SocketObject::WaitResult::Ready:
        break;
    case SocketObject::WaitResult::TimedOut:
        return FailWith(WSAETIMEDOUT);
    case SocketObject::WaitResult::Closed:
        return FailWith(WSAEINTR);
    case SocketObject::WaitResult::Failed:
        return FailFromErrno(errno);
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket.Descriptor(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return FailFromErrno(errno);
    return error == 0 ? 0 : FailFromErrno(error);
}

int Bind(const std::shared_ptr<SocketObject>& socket, const SOCKADDR_IN& local) {
    sockaddr_in at = host::ToHost(local);
    if (::bind(socket->Descriptor(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        return FailFromErrno(errno);
    if (socket->Kind() == SocketKind::Datagram && at.sin_addr.s_addr == 0) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (getsockname(socket->Descriptor(), reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            host::BoundPorts::Process().Add(NetworkToHost16(bound.sin_port), socket);
    }
    return 0;
}

int AddressOf(SOCKET s, SOCKADDR_IN* address, bool peer) {
    return SocketCall(SOCKET_ERROR, [&]() -> int {
        std::shared_ptr<SocketObject> socket = host::FindSocket(s);
        if (!socket)
            return SOCKET_ERROR;
        if (!address)
            return FailWith(WSAEFAULT);
        sockaddr_in a{};
        socklen_t length = sizeof a;
        int rc = peer ? getpeername(socket->Descriptor(), reinterpret_cast<sockaddr*>(&a), &length)
                      : getsockname(socket->Descriptor(), reinterpret_cast<sockaddr*>(&a), &length);
        if (rc != 0)
            return FailFromErrno(errno);
        *address = host::FromHost(a);
        return 0;
    });
}

} // namespace

SOCKET OpenSocket(SocketKind kind) {
    return SocketCall(INVALID_SOCKET, [&]() -> SOCKET {
        if (!host::SocketLibraryStarted() || SocketFaulted("socket.create", WSAENOBUFS))
            return INVALID_SOCKET;
        int type = kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM;
        int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            FailFromErrno(errno);
            return INVALID_SOCKET;
        }
        std::shared_ptr<SocketObject> object;
        try {
            object = std::make_shared<SocketObject>(fd, kind);
        } catch (...) {
            ::close(fd);
            throw;
        }
        HANDLE handle = host::HandleTable::Process().Add(std::move(object));
        if (!handle) {
            FailWith(WSAENOBUFS);
            return INVALID_SOCKET;
        }
        return reinterpret_cast<SOCKET>(handle);
    });
}

int CloseSocket(SOCKET s) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    // Only the closer that takes the value out of the table closes the socket.
    if (!host::HandleTable::Process().Remove(reinterpret_cast<HANDLE>(s)))
        return FailWith(WSAENOTSOCK);
    socket->Close();
    return 0;
}

int SetSocketOption(SOCKET s, SocketOption option, int value) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket || SocketFaulted("socket.option", WSAEINVAL))
        return SOCKET_ERROR;
    return SetOption(*socket, option, value);
}

int GetSocketOption(SOCKET s, SocketOption option, int* value) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    return GetOption(*socket, option, value);
}

int BindSocket(SOCKET s, const SOCKADDR_IN& local) {
    return SocketCall(SOCKET_ERROR, [&]() -> int {
        std::shared_ptr<SocketObject> socket = host::FindSocket(s);
        if (!socket || SocketFaulted("socket.bind", WSAEADDRINUSE))
            return SOCKET_ERROR;
        return Bind(socket, local);
    });
}

int ConnectSocket(SOCKET s, const SOCKADDR_IN& peer) {
    return SocketCall(SOCKET_ERROR, [&]() -> int {
        std::shared_ptr<SocketObject> socket = host::FindSocket(s);
        if (!socket || SocketFaulted("socket.connect", WSAECONNREFUSED))
            return SOCKET_ERROR;
        return Connect(*socket, peer);
    });
}

int ShutdownSocket(SOCKET s, SocketDirection direction) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    int how = direction == SocketDirection::Receive ? SHUT_RD
              : direction == SocketDirection::Send  ? SHUT_WR
                                                    : SHUT_RDWR;
    if (::shutdown(socket->Descriptor(), how) != 0)
        return FailFromErrno(errno);
    if (direction != SocketDirection::Receive)
        socket->SetSendShutDown();
    return 0;
}

int GetSocketLocalAddress(SOCKET s, SOCKADDR_IN* address) {
    return AddressOf(s, address, false);
}

int GetSocketPeerAddress(SOCKET s, SOCKADDR_IN* address) {
    return AddressOf(s, address, true);
}

} // namespace winhost
