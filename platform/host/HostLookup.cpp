// Host names to addresses: dotted text, the machine's hosts file, then the system's
// resolver where the network policy allows it.

#include "host/HostsFile.h"
#include "host/NetworkPolicy.h"
#include "host/SocketErrors.h"
#include "host/SocketLibrary.h"
#include "winhost/clock.h"
#include "winhost/faults.h"
#include "winhost/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>

namespace winhost {
namespace {

using host::FailWith;

constexpr size_t kLongestName = 255;

DWORD ResolverError(int code, int error) {
    switch (code) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        return host::SocketErrorFromErrno(error);
    default:
        return WSANO_RECOVERY;
    }
}

int AskResolver(const std::string& name, IN_ADDR* address) {
    DWORD error = WSAHOST_NOT_FOUND;
    if (faults::Hit("socket.resolver", &error))
        return FailWith(error);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one answer an address, not one a socket type
    addrinfo* found = nullptr;
    int code = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (code != 0)
        return FailWith(ResolverError(code, errno));
    int result = FailWith(WSANO_DATA);
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            address->S_addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            result = 0;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

} // namespace

int LookupHostAddress(LPCSTR name, IN_ADDR* address) {
    return host::SocketCall(SOCKET_ERROR, [&]() -> int {
        if (!host::SocketLibraryStarted())
            return SOCKET_ERROR;
        if (!address)
            return FailWith(WSAEFAULT);
        DWORD error = WSAHOST_NOT_FOUND;
        if (faults::Hit("socket.lookup", &error))
            return FailWith(error);
        if (!name || !*name || std::strlen(name) > kLongestName)
            return FailWith(WSAHOST_NOT_FOUND);
        in_addr dotted{};
        if (inet_pton(AF_INET, name, &dotted) == 1) {
            address->S_addr = dotted.s_addr;
            return 0;
        }
        if (std::optional<host::HostsFile::Entry> entry = host::HostsFile::Find(name)) {
            if (entry->delay)
                Sleep(entry->delay);
            address->S_addr = HostToNetwork32(entry->address);
            return 0;
        }
        if (!host::NetworkPolicy::MayAskResolver(name))
            return FailWith(WSAEACCES);
        return AskResolver(name, address);
    });
}

} // namespace winhost
