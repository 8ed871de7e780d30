#include "Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>

namespace lumo::printserver {
namespace {

std::string Describe(const char* what, in_addr_t addr, uint16_t port) {
    return std::string(what) + " " + AddressText(addr) + ":" + std::to_string(port) + ": " +
           std::strerror(errno);
}

bool BindTo(int fd, in_addr_t addr, uint16_t port) {
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr;
    a.sin_port = htons(port);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

} // namespace

Fd BindUdp(in_addr_t addr, uint16_t port, std::string* error) {
    Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        *error = Describe("cannot make a UDP socket for", addr, port);
        return fd;
    }
    int one = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(fd.Get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    if (!BindTo(fd.Get(), addr, port)) {
        *error = Describe("cannot bind UDP", addr, port);
        fd.Reset();
    }
    return fd;
}

void GrowReceiveBuffer(const Fd& fd, int bytes) {
    if (setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

Fd ListenTcp(in_addr_t addr, uint16_t port, std::string* error) {
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        *error = Describe("cannot make a TCP socket for", addr, port);
        return fd;
    }
    int one = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr;
    a.sin_port = htons(port);
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *error = Describe("cannot bind TCP", addr, port);
        fd.Reset();
        return fd;
    }
    if (listen(fd.Get(), 64) != 0) {
        *error = Describe("cannot listen on", addr, port);
        fd.Reset();
    }
    return fd;
}

bool SendFrom(in_addr_t from, uint16_t port, const sockaddr_in& to, const uint8_t* data,
              size_t size, std::string* error) {
    Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        *error = Describe("cannot make a UDP socket for", from, port);
        return false;
    }
    if (!BindTo(fd.Get(), from, port)) {
        *error = Describe("cannot bind UDP", from, port);
        return false;
    }
    if (sendto(fd.Get(), data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        *error = Describe("cannot send from", from, port);
        return false;
    }
    return true;
}

std::string AddressText(in_addr_t addr) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::string EndpointText(const sockaddr_in& a) {
    return AddressText(a.sin_addr.s_addr) + ":" + std::to_string(ntohs(a.sin_port));
}

void CloseWithReset(Fd& fd) {
    if (!fd.Valid())
        return;
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    fd.Reset();
}

void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace lumo::printserver
