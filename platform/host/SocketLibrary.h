// What the socket calls share: the library's start count, finding a socket by its value,
// and the conversion of addresses.
#pragma once

#include "host/SocketObject.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/socket.h"

#include <memory>
#include <netinet/in.h>
#include <new>

namespace winhost::host {

// Whether WSAStartup was called more often than WSACleanup; false sets WSANOTINITIALISED.
bool SocketLibraryStarted();

// The socket of a value; null with WSANOTINITIALISED or WSAENOTSOCK as the last error.
std::shared_ptr<SocketObject> FindSocket(SOCKET socket);

sockaddr_in ToHost(const SOCKADDR_IN& address);
SOCKADDR_IN FromHost(const sockaddr_in& address);

// A socket call's body with a failed allocation turned into WSAENOBUFS: the library's
// calls never throw.
template <class R, class F> R SocketCall(R failed, F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(WSAENOBUFS);
        return failed;
    }
}

} // namespace winhost::host
