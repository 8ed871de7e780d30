#include "support/ScriptedPeer.h"

#include "InterfaceAddresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {
namespace {

using printserver::Bytes;
using Clock = std::chrono::steady_clock;

// Where the peers of the tests take their addresses: far above the simulators' first
// ones, so that the two rarely meet (and when they do, the claim is exclusive).
constexpr uint32_t kFirstPeer = (198u << 24) | (18u << 16) | (200u << 8) | 1u;
constexpr int kAddressesTried = 4096;

int Remaining(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool Readable(int fd, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, Remaining(deadline)) > 0;
}

} // namespace

ScriptedPeer::ScriptedPeer() : myAddresses(std::make_unique<printserver::InterfaceAddresses>()) {}

ScriptedPeer::~ScriptedPeer() {
    if (myConnection >= 0)
        ::close(myConnection);
    if (myListener >= 0)
        ::close(myListener);
}

bool ScriptedPeer::Start(std::string* error, uint16_t port) {
    if (!myAddresses->Open("lan1", error))
        return false;
    in_addr_t claimed = 0;
    for (int i = 0; i < kAddressesTried && claimed == 0; ++i) {
        in_addr_t candidate = htonl(kFirstPeer + static_cast<uint32_t>(i));
        auto result = myAddresses->Add(candidate, error);
        if (result == printserver::InterfaceAddresses::Claim::Added)
            claimed = candidate;
        else if (result == printserver::InterfaceAddresses::Claim::Failed)
            return false;
    }
    if (claimed == 0) {
        *error = "no free address for a scripted peer";
        return false;
    }
    char text[INET_ADDRSTRLEN];
    myAddress = inet_ntop(AF_INET, &claimed, text, sizeof text);
    myListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(myListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = claimed;
    // A fresh address may take a moment before it can be bound (duplicate detection).
    for (int tries = 0; tries < 100; ++tries) {
        if (::bind(myListener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::listen(myListener, 8) == 0)
            return true;
        ::usleep(10000);
    }
    *error = "cannot listen on " + myAddress;
    return false;
}

bool ScriptedPeer::Accept(std::chrono::milliseconds timeout) {
    if (!Readable(myListener, Clock::now() + timeout))
        return false;
    if (myConnection >= 0)
        ::close(myConnection);
    myConnection = ::accept4(myListener, nullptr, nullptr, SOCK_CLOEXEC);
    return myConnection >= 0;
}

bool ScriptedPeer::Send(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(myConnection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

Bytes ScriptedPeer::Read(size_t n, std::chrono::milliseconds timeout) {
    Bytes out;
    auto deadline = Clock::now() + timeout;
    while (out.size() < n && Readable(myConnection, deadline)) {
        uint8_t buffer[65536];
        size_t want = std::min(n - out.size(), sizeof buffer);
        ssize_t got = ::recv(myConnection, buffer, want, 0);
        if (got <= 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

Bytes ScriptedPeer::ReadToEnd(std::chrono::milliseconds timeout) {
    Bytes out;
    auto deadline = Clock::now() + timeout;
    while (Readable(myConnection, deadline)) {
        uint8_t buffer[65536];
        ssize_t got = ::recv(myConnection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

void ScriptedPeer::Close() {
    if (myConnection >= 0)
        ::close(myConnection);
    myConnection = -1;
}

void ScriptedPeer::Reset() {
    if (myConnection < 0)
        return;
    linger hard{1, 0};
    ::setsockopt(myConnection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

} // namespace lumo::test
