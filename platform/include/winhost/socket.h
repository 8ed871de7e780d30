// Sockets: IPv4 TCP connections and UDP datagrams with the semantics of the platform's
// socket library, version 1.1. Calls block as the library's blocking sockets do; a failed
// call returns SOCKET_ERROR (or INVALID_SOCKET) and leaves a WSA error number
// (winhost/errors.h) as the thread's last error, which WSAGetLastError reads.
//
// The operations are the ones the system's network classes need, several of them whole
// tasks (a send of all bytes, a wait for one socket, a send from a local port), so that a
// backend on the real library forwards each to a few of its calls.
//
// What the hosted backend adds of its own, and a real one gets from its system:
// - The library must be started (WSAStartup) before any other call: WSANOTINITIALISED.
// - CloseSocket from another thread ends a call blocked on the socket (it fails with
//   WSAEINTR); the socket's resources go only once no call is inside it, so a closed
//   socket's value never reaches another socket while a call still uses it.
// - A connect without an answer gives up after about 21 seconds (WSAETIMEDOUT), as the
//   platform's does, on the machine's time scale.
// - A peer that resets a connection makes the next send fail (WSAECONNRESET); it never
//   raises a signal.
// - The machine's network policy (machine.conf `network`): in the computer's own network
//   namespace and with `network=isolated` (the default), every send to an address other
//   than loopback (127.0.0.0/8) and every question to the system's name resolver is
//   refused with WSAEACCES, and the platform says once on standard error and on the
//   debugger output which address was refused and what to do. Receiving is always allowed.
// - A datagram to port 0 (a test whether the network can reach the address, as the
//   platform's "is the network up" checks use it) is checked against the routes and not
//   sent at all: the host's kernel refuses such datagrams.
//
// Fault points (winhost/faults.h): "socket.create", "socket.option", "socket.bind",
// "socket.connect", "socket.send", "socket.receive", "socket.wait", "socket.lookup",
// "socket.resolver".
#pragma once

#include "winhost/types.h"

#include <bit>

using SOCKET = UINT_PTR;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr int SOCKET_ERROR = -1;

namespace winhost {

// An IPv4 address in network byte order.
struct IN_ADDR {
    ULONG S_addr;
};

// An IPv4 socket address exactly as the library lays it out: 16 bytes, port and address
// in network byte order, the padding zero.
struct SOCKADDR_IN {
    SHORT sin_family;
    USHORT sin_port;
    IN_ADDR sin_addr;
    CHAR sin_zero[8];
};
static_assert(sizeof(SOCKADDR_IN) == 16);

// The address family of every socket here.
inline constexpr SHORT kFamilyInet = 2;
// Addresses in host order, as the library's constants are.
inline constexpr ULONG kAddressAny = 0x00000000;
inline constexpr ULONG kAddressLoopback = 0x7F000001;
inline constexpr ULONG kAddressBroadcast = 0xFFFFFFFF;

// Byte order between the host and the network (big-endian).
constexpr USHORT HostToNetwork16(USHORT v) {
    if constexpr (std::endian::native == std::endian::big)
        return v;
    return static_cast<USHORT>((v >> 8) | (v << 8));
}
constexpr USHORT NetworkToHost16(USHORT v) {
    return HostToNetwork16(v);
}
constexpr ULONG HostToNetwork32(ULONG v) {
    if constexpr (std::endian::native == std::endian::big)
        return v;
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr ULONG NetworkToHost32(ULONG v) {
    return HostToNetwork32(v);
}

// An IPv4 socket address from a host-order address and port.
SOCKADDR_IN MakeSocketAddress(ULONG hostOrderAddress, USHORT port);

// --- the library ---

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    USHORT iMaxSockets;
    USHORT iMaxUdpDg;
    char* lpVendorInfo;
};

// Starts the library for the caller; every successful call needs a WSACleanup. Versions
// 1.1 up to 2.2 are served (a request above gets 2.2); 0 on success, else the error
// number itself (WSAVERNOTSUPPORTED).
int WSAStartup(WORD versionRequested, WSADATA* data);
// 0, or SOCKET_ERROR (WSANOTINITIALISED) when the library was not started.
int WSACleanup();
// The thread's last error, as the library reports it.
int WSAGetLastError();

// --- sockets ---

enum class SocketKind { Stream, Datagram }; // TCP, UDP

// The options the system sets. Values are 0/1 flags, and bytes for the buffers.
enum class SocketOption {
    Broadcast,     // a datagram socket may send to broadcast addresses
    ReuseAddress,  // several sockets, also of other processes, may bind the same port
    ReceiveBuffer, // bytes; the hosted system grants as much as it allows
    SendBuffer,    // bytes
    NoDelay,       // a stream socket sends small pieces at once (no coalescing)
};

enum class SocketDirection { Receive, Send, Both };

// A piece of a gathered send.
struct WSABUF {
    ULONG len;
    const char* buf;
};

// A new unbound socket, or INVALID_SOCKET.
SOCKET OpenSocket(SocketKind kind);
// Closes the socket; a call blocked on it from another thread fails with WSAEINTR.
int CloseSocket(SOCKET socket);

int SetSocketOption(SOCKET socket, SocketOption option, int value);
int GetSocketOption(SOCKET socket, SocketOption option, int* value);

int BindSocket(SOCKET socket, const SOCKADDR_IN& local);
// A blocking connect of a stream socket, bounded by the platform's ~21 s.
int ConnectSocket(SOCKET socket, const SOCKADDR_IN& peer);

// Sends all bytes of the pieces in order, as one stream of bytes (the pieces go out
// together where the system can). Returns the count sent, which is all of them, or
// SOCKET_ERROR; WSAETIMEDOUT when not all could be sent within the time-out (INFINITE:
// without limit).
int SendGatheredOnSocket(SOCKET socket, const WSABUF* pieces, DWORD count, DWORD milliseconds);
int SendOnSocket(SOCKET socket, const void* data, int length, DWORD milliseconds);

// One receive: waits for data, returns the count (0: the peer closed its side).
int ReceiveOnSocket(SOCKET socket, void* buffer, int size);

// One datagram. A datagram larger than the buffer fills it and fails with WSAEMSGSIZE.
int SendDatagram(SOCKET socket, const void* data, int length, const SOCKADDR_IN& to);
int ReceiveDatagram(SOCKET socket, void* buffer, int size, SOCKADDR_IN* from);

// The steps of SendDatagramFromPort, to tell which one failed.
enum class DatagramStep { None, Create, Broadcast, ReuseAddress, Bind, Send };

// One datagram sent from the given local port of any interface, with broadcast allowed:
// a fresh socket with address reuse, bound to the port, that sends and is closed. Where
// this process already has a datagram socket bound to that port with broadcast allowed,
// the datagram goes through that socket instead (same port and bytes on the wire): a
// second socket bound to the port would take the replies that the first one waits for.
// Returns the count sent, and the local address it was sent from; on failure the step.
int SendDatagramFromPort(USHORT localPort, const SOCKADDR_IN& to, const void* data, int length,
                         SOCKADDR_IN* local, DatagramStep* failedStep);

// Waits until the socket can be read (data, a closed peer, an error) or written.
// 1 ready, 0 the time-out passed (INFINITE: none), SOCKET_ERROR (also when the socket was
// closed meanwhile: WSAEINTR).
int WaitForSocket(SOCKET socket, bool forWriting, DWORD milliseconds);

int ShutdownSocket(SOCKET socket, SocketDirection direction);

int GetSocketLocalAddress(SOCKET socket, SOCKADDR_IN* address);
int GetSocketPeerAddress(SOCKET socket, SOCKADDR_IN* address);

// --- names ---

// The first IPv4 address of a host name: dotted text is taken as it stands; then the
// machine's C:\Windows\System32\drivers\etc\hosts (names without regard to case; an entry
// may carry a delay, see docs/network.md); then the system's resolver where the network
// policy allows it. 0, or SOCKET_ERROR with WSAHOST_NOT_FOUND, WSANO_DATA, WSATRY_AGAIN,
// WSANO_RECOVERY or WSAEACCES (the policy).
int LookupHostAddress(LPCSTR name, IN_ADDR* address);

} // namespace winhost
