#include "WireClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::printserver {
namespace {

sockaddr_in Endpoint(const std::string& addr, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    return a;
}

int Remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, Remaining(deadline)) > 0;
}

} // namespace

Bytes FromHex(const std::string& hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0)
            continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

UdpClient::UdpClient(uint16_t port, bool shared) {
    myFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(myFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (shared) {
        setsockopt(myFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(myFd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    }
    int size = 8 << 20; // room for a thousand answers at once
    setsockopt(myFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    sockaddr_in a = Endpoint("0.0.0.0", port);
    if (bind(myFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(myFd);
        myFd = -1;
    }
}

UdpClient::~UdpClient() {
    if (myFd >= 0)
        close(myFd);
}

uint16_t UdpClient::Port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(myFd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

bool UdpClient::SendTo(const std::string& addr, uint16_t port, const Bytes& bytes) {
    sockaddr_in a = Endpoint(addr, port);
    return sendto(myFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

std::optional<UdpClient::Datagram> UdpClient::Receive(std::chrono::milliseconds timeout,
                                                      const std::string& from) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!WaitReadable(myFd, deadline))
            return std::nullopt;
        uint8_t buf[65536];
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ssize_t n =
            recvfrom(myFd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        if (!from.empty() && from != text)
            continue;
        return Datagram{text, ntohs(a.sin_port), Bytes(buf, buf + n)};
    }
}

TcpClient::~TcpClient() {
    if (myFd >= 0)
        close(myFd);
}

int TcpClient::Connect(const std::string& addr, uint16_t port, std::chrono::milliseconds timeout) {
    myFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a = Endpoint(addr, port);
    if (connect(myFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        return errno;
    pollfd p{myFd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(myFd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
}

bool TcpClient::Send(const Bytes& bytes) {
    size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done < bytes.size()) {
        ssize_t n = send(myFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{myFd, POLLOUT, 0};
        if (poll(&p, 1, Remaining(deadline)) <= 0)
            return false;
    }
    return true;
}

Bytes TcpClient::Read(size_t n, std::chrono::milliseconds timeout) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
        if (!WaitReadable(myFd, deadline))
            break;
        uint8_t buf[65536];
        ssize_t got = recv(myFd, buf, std::min(sizeof buf, n - out.size()), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (got > 0)
            out.insert(out.end(), buf, buf + got);
    }
    return out;
}

int TcpClient::WaitForEnd(std::chrono::milliseconds timeout, size_t* extra) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!WaitReadable(myFd, deadline))
            return -1;
        uint8_t buf[65536];
        ssize_t got = recv(myFd, buf, sizeof buf, MSG_DONTWAIT);
        if (got == 0)
            return 0;
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
        if (got > 0 && extra)
            *extra += static_cast<size_t>(got);
    }
}

size_t TcpClient::Fill(size_t limit) {
    Bytes chunk(65536, 0x5A);
    size_t total = 0;
    while (total < limit) {
        ssize_t n = send(myFd, chunk.data(), std::min(chunk.size(), limit - total),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    return total;
}

void TcpClient::ShutdownWrite() {
    shutdown(myFd, SHUT_WR);
}

} // namespace lumo::printserver
