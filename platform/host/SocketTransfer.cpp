// Sockets: sending, receiving and waiting.

#include "host/BoundPorts.h"
#include "host/Clock.h"
#include "host/NetworkPolicy.h"
#include "host/SocketErrors.h"
#include "host/SocketLibrary.h"
#include "host/SocketObject.h"
#include "winhost/socket.h"

#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace winhost {
namespace {

using host::FailFromErrno;
using host::FailWith;
using host::SocketCall;
using host::SocketFaulted;
using host::SocketObject;

// The result of a wait inside a blocking call: 0 to try again, else SOCKET_ERROR.
int WaitAgain(SocketObject& socket, short events, const host::Deadline& deadline) {
    switch (socket.Wait(events, deadline)) {
    case SocketObject::WaitResult::Ready:
        return 0;
    case SocketObject::WaitResult::TimedOut:
        return FailWith(WSAETIMEDOUT);
    case SocketObject::WaitResult::Closed:
        return FailWith(WSAEINTR);
    case SocketObject::WaitResult::Failed:
        break;
    }
    return FailFromErrno(errno);
}

// A send that the peer's reset ended, or one after the caller's own shutdown.
int SendFailed(SocketObject& socket, int error) {
    if (error == EPIPE && socket.IsSendShutDown())
        return FailWith(WSAESHUTDOWN);
    return FailFromErrno(error);
}

int SendAll(SocketObject& socket, std::vector<iovec>& pieces, DWORD milliseconds) {
    size_t total = 0;
    for (const iovec& piece : pieces)
        total += piece.iov_len;
    if (total > INT_MAX)
        return FailWith(WSAEINVAL);
    host::Deadline deadline(milliseconds);
    size_t first = 0, sent = 0;
    while (sent < total) {
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = pieces.size() - first;
        ssize_t n = sendmsg(socket.Descriptor(), &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return SendFailed(socket, errno);
            if (WaitAgain(socket, POLLOUT, deadline) != 0)
                return SOCKET_ERROR;
            continue;
        }
        sent += static_cast<size_t>(n);
        // Skip what went out; the piece sent in part keeps its rest.
        size_t left = static_cast<size_t>(n);
        while (first < pieces.size() && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return static_cast<int>(total);
}

// Whether the network would carry a datagram to the address, without sending one: the
// host's kernel refuses datagrams to port 0, which the platform's own sends as a probe.
int ProbeRoute(SocketObject& socket, const sockaddr_in& to, int length) {
    int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return FailFromErrno(errno);
    int on = socket.AllowsBroadcast() ? 1 : 0;
    setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    int error = errno;
    ::close(probe);
    return rc == 0 ? length : FailFromErrno(error);
}

int SendDatagramOn(SocketObject& socket, const void* data, int length, const SOCKADDR_IN& dest) {
    if (length < 0 || (!data && length > 0))
        return FailWith(WSAEFAULT);
    if (dest.sin_addr.S_addr == 0)
        return FailWith(WSAEADDRNOTAVAIL);
    sockaddr_in to = host::ToHost(dest);
    if (dest.sin_port == 0)
        return ProbeRoute(socket, to, length);
    if (!host::NetworkPolicy::MaySendTo(NetworkToHost32(dest.sin_addr.S_addr),
                                        NetworkToHost16(dest.sin_port)))
        return FailWith(WSAEACCES);
    host::Deadline never(INFINITE);
    for (;;) {
        ssize_t n = sendto(socket.Descriptor(), data, static_cast<size_t>(length), MSG_NOSIGNAL,
                           reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return FailFromErrno(errno);
        if (WaitAgain(socket, POLLOUT, never) != 0)
            return SOCKET_ERROR;
    }
}

int LocalAddressOf(SocketObject& socket, SOCKADDR_IN* local) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(socket.Descriptor(), reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return FailFromErrno(errno);
    if (local)
        *local = host::FromHost(a);
    return 0;
}

// A send from the port through a fresh socket of its own.
int SendFromFreshSocket(USHORT localPort, const SOCKADDR_IN& to, const void* data, int length,
                        SOCKADDR_IN* local, DatagramStep* step) {
    SOCKET s = OpenSocket(SocketKind::Datagram);
    if (s == INVALID_SOCKET) {
        *step = DatagramStep::Create;
        return SOCKET_ERROR;
    }
    int result = SOCKET_ERROR;
    if (SetSocketOption(s, SocketOption::Broadcast, 1) != 0)
        *step = DatagramStep::Broadcast;
    else if (SetSocketOption(s, SocketOption::ReuseAddress, 1) != 0)
        *step = DatagramStep::ReuseAddress;
    else if (BindSocket(s, MakeSocketAddress(kAddressAny, localPort)) != 0)
        *step = DatagramStep::Bind;
    else if ((result = SendDatagram(s, data, length, to)) < 0)
        *step = DatagramStep::Send;
    else if (local)
        GetSocketLocalAddress(s, local);
    DWORD error = GetLastError();
    CloseSocket(s);
    SetLastError(error);
    return result;
}

} // namespace

int SendGatheredOnSocket(SOCKET s, const WSABUF* pieces, DWORD count, DWORD milliseconds) {
    return SocketCall(SOCKET_ERROR, [&]() -> int {
        std::shared_ptr<SocketObject> socket = host::FindSocket(s);
        if (!socket || SocketFaulted("socket.send", WSAECONNRESET))
            return SOCKET_ERROR;
        if (!pieces && count > 0)
            return FailWith(WSAEFAULT);
        std::vector<iovec> vector(count);
        for (DWORD i = 0; i < count; ++i)
            vector[i] = iovec{const_cast<char*>(pieces[i].buf), pieces[i].len};
        return SendAll(*socket, vector, milliseconds);
    });
}

int SendOnSocket(SOCKET s, const void* data, int length, DWORD milliseconds) {
    if (length < 0)
        return FailWith(WSAEINVAL);
    WSABUF piece{static_cast<ULONG>(length), static_cast<const char*>(data)};
    return SendGatheredOnSocket(s, &piece, 1, milliseconds);
}

int ReceiveOnSocket(SOCKET s, void* buffer, int size) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket || SocketFaulted("socket.receive", WSAECONNRESET))
        return SOCKET_ERROR;
    if (size < 0 || (!buffer && size > 0))
        return FailWith(WSAEFAULT);
    host::Deadline never(INFINITE);
    for (;;) {
        ssize_t n = recv(socket->Descriptor(), buffer, static_cast<size_t>(size), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return FailFromErrno(errno);
        if (WaitAgain(*socket, POLLIN, never) != 0)
            return SOCKET_ERROR;
    }
}

int SendDatagram(SOCKET s, const void* data, int length, const SOCKADDR_IN& to) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket || SocketFaulted("socket.send", WSAENETUNREACH))
        return SOCKET_ERROR;
    return SendDatagramOn(*socket, data, length, to);
}

int ReceiveDatagram(SOCKET s, void* buffer, int size, SOCKADDR_IN* from) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket || SocketFaulted("socket.receive", WSAENETDOWN))
        return SOCKET_ERROR;
    if (size < 0 || (!buffer && size > 0))
        return FailWith(WSAEFAULT);
    host::Deadline never(INFINITE);
    for (;;) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        ssize_t n = recvfrom(socket->Descriptor(), buffer, static_cast<size_t>(size), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&sender), &length);
        if (n >= 0) {
            if (from)
                *from = host::FromHost(sender);
            // A datagram larger than the buffer: the buffer holds its start, the rest is
            // lost, and the platform says so.
            return n > size ? FailWith(WSAEMSGSIZE) : static_cast<int>(n);
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return FailFromErrno(errno);
        if (WaitAgain(*socket, POLLIN, never) != 0)
            return SOCKET_ERROR;
    }
}

int SendDatagramFromPort(USHORT localPort, const SOCKADDR_IN& to, const void* data, int length,
                         SOCKADDR_IN* local, DatagramStep* failedStep) {
    return SocketCall(SOCKET_ERROR, [&]() -> int {
        DatagramStep ignored;
        DatagramStep* step = failedStep ? failedStep : &ignored;
        *step = DatagramStep::None;
        if (!host::SocketLibraryStarted()) {
            *step = DatagramStep::Create;
            return SOCKET_ERROR;
        }
        std::shared_ptr<SocketObject> sender =
            localPort != 0 ? host::BoundPorts::Process().FindSender(localPort) : nullptr;
        if (!sender)
            return SendFromFreshSocket(localPort, to, data, length, local, step);
        int result = SocketFaulted("socket.send", WSAENETUNREACH)
                         ? SOCKET_ERROR
                         : SendDatagramOn(*sender, data, length, to);
        if (result < 0)
            *step = DatagramStep::Send;
        else
            LocalAddressOf(*sender, local);
        return result;
    });
}

int WaitForSocket(SOCKET s, bool forWriting, DWORD milliseconds) {
    std::shared_ptr<SocketObject> socket = host::FindSocket(s);
    if (!socket || SocketFaulted("socket.wait", WSAENETDOWN))
        return SOCKET_ERROR;
    switch (socket->Wait(forWriting ? POLLOUT : POLLIN, host::Deadline(milliseconds))) {
    case SocketObject::WaitResult::Ready:
        return 1;
    case SocketObject::WaitResult::TimedOut:
        return 0;
    case SocketObject::WaitResult::Closed:
        return FailWith(WSAEINTR);
    case SocketObject::WaitResult::Failed:
        break;
    }
    return FailFromErrno(errno);
}

} // namespace winhost
