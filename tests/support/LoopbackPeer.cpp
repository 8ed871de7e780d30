#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {

LoopbackPeer::LoopbackPeer(int backlog) {
    myListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(myListener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(myListener, backlog);
    socklen_t n = sizeof a;
    ::getsockname(myListener, reinterpret_cast<sockaddr*>(&a), &n);
    myPort = ntohs(a.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    CloseConnection();
    ::close(myListener);
}

std::string LoopbackPeer::Address() const {
    return "127.0.0.1:" + std::to_string(myPort);
}

void LoopbackPeer::Accept() {
    myConnection = ::accept4(myListener, nullptr, nullptr, SOCK_CLOEXEC);
}

void LoopbackPeer::Send(const std::string& bytes) {
    ::send(myConnection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string LoopbackPeer::ReadToEnd() {
    std::string all;
    char buf[512];
    ssize_t n;
    while ((n = ::recv(myConnection, buf, sizeof buf, 0)) > 0)
        all.append(buf, static_cast<size_t>(n));
    return all;
}

void LoopbackPeer::CloseConnection() {
    if (myConnection >= 0)
        ::close(myConnection);
    myConnection = -1;
}

void LoopbackPeer::Reset() {
    linger hard{1, 0};
    ::setsockopt(myConnection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    CloseConnection();
}

} // namespace lumo::test
