// The socket library's start and clean-up, and what every socket call shares.

#include "host/SocketLibrary.h"

#include "host/HandleTable.h"

#include <atomic>
#include <cstring>

namespace winhost {
namespace {

std::atomic<int> theStarts{0};

constexpr WORD kLowestVersion = 0x0101;  // 1.1
constexpr WORD kHighestVersion = 0x0202; // 2.2

WORD Major(WORD v) {
    return v & 0xFF;
}
WORD Minor(WORD v) {
    return v >> 8;
}

bool Below(WORD a, WORD b) {
    return Major(a) < Major(b) || (Major(a) == Major(b) && Minor(a) < Minor(b));
}

} // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
    if (Below(versionRequested, kLowestVersion))
        return static_cast<int>(WSAVERNOTSUPPORTED);
    if (!data)
        return static_cast<int>(WSAEFAULT);
    WORD version = Below(kHighestVersion, versionRequested) ? kHighestVersion : versionRequested;
    std::memset(data, 0, sizeof *data);
    data->wVersion = version;
    data->wHighVersion = kHighestVersion;
    std::strcpy(data->szDescription, "Hosted sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0; // no fixed limit (later versions report 0 as well)
    data->iMaxUdpDg = 0;
    theStarts.fetch_add(1);
    return 0;
}

int WSACleanup() {
    int starts = theStarts.load();
    while (starts > 0 && !theStarts.compare_exchange_weak(starts, starts - 1)) {
    }
    if (starts <= 0) {
        SetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

SOCKADDR_IN MakeSocketAddress(ULONG hostOrderAddress, USHORT port) {
    SOCKADDR_IN a{};
    a.sin_family = kFamilyInet;
    a.sin_port = HostToNetwork16(port);
    a.sin_addr.S_addr = HostToNetwork32(hostOrderAddress);
    return a;
}

} // namespace winhost

namespace winhost::host {

bool SocketLibraryStarted() {
    if (theStarts.load() > 0)
        return true;
    SetLastError(WSANOTINITIALISED);
    return false;
}

std::shared_ptr<SocketObject> FindSocket(SOCKET socket) {
    if (!SocketLibraryStarted())
        return nullptr;
    std::shared_ptr<KernelObject> found =
        HandleTable::Process().Find(reinterpret_cast<HANDLE>(socket));
    if (!found || !found->IsKind(&SocketObject::kKind)) {
        SetLastError(WSAENOTSOCK);
        return nullptr;
    }
    return std::static_pointer_cast<SocketObject>(found);
}

sockaddr_in ToHost(const SOCKADDR_IN& address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = address.sin_port;
    a.sin_addr.s_addr = address.sin_addr.S_addr;
    return a;
}

SOCKADDR_IN FromHost(const sockaddr_in& address) {
    SOCKADDR_IN a{};
    a.sin_family = kFamilyInet;
    a.sin_port = address.sin_port;
    a.sin_addr.S_addr = address.sin_addr.s_addr;
    return a;
}

} // namespace winhost::host
