// A TCP peer of the host on loopback for the tests of the platform's and the monitor's
// sockets: it listens on a port the system picks, takes one connection and does to it
// what a real peer does (send, read to the end, close, reset, or nothing at all).
#pragma once

#include <cstdint>
#include <string>

namespace lumo::test {

class LoopbackPeer {
public:
    // Listening at once; backlog 0 leaves room for a single connection that nobody takes.
    explicit LoopbackPeer(int backlog = 4);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t Port() const { return myPort; }
    // "127.0.0.1:port".
    std::string Address() const;

    // Takes the next connection, waiting for it.
    void Accept();
    void Send(const std::string& bytes);
    // Reads until the other side half-closes: what came.
    std::string ReadToEnd();
    // Ends the connection in order, or with a reset.
    void CloseConnection();
    void Reset();

private:
    int myListener = -1;
    int myConnection = -1;
    uint16_t myPort = 0;
};

} // namespace lumo::test
