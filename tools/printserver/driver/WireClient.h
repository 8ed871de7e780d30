// Plain UDP and TCP clients for tests that talk to the simulated print servers byte by
// byte. Every wait is bounded by a time-out and waits on the socket (no sleeping).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::printserver {

using Bytes = std::vector<uint8_t>;

// "24 03 00 50 c3" (blanks optional) to bytes; and back, as lower-case hex without blanks.
Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

class UdpClient {
public:
    struct Datagram {
        std::string from;
        uint16_t fromPort = 0;
        Bytes bytes;
    };

    // Bound to 0.0.0.0:port (0: one the system picks). shared: with address and port
    // reuse, to listen on 10260 beside the print servers (broadcasts reach it).
    explicit UdpClient(uint16_t port = 0, bool shared = false);
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;
    ~UdpClient();

    bool Ok() const { return myFd >= 0; }
    uint16_t Port() const;
    bool SendTo(const std::string& addr, uint16_t port, const Bytes& bytes);
    // The next datagram from addr (empty: from anyone) within the time-out; others that
    // arrive meanwhile are skipped.
    std::optional<Datagram> Receive(std::chrono::milliseconds timeout,
                                    const std::string& from = "");

private:
    int myFd = -1;
};

class TcpClient {
public:
    TcpClient() = default;
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    ~TcpClient();

    // 0 on success, else the errno of the failed connect.
    int Connect(const std::string& addr, uint16_t port,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Send(const Bytes& bytes);
    // Exactly n bytes within the time-out; fewer when the peer closed or time ran out.
    Bytes Read(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // What the peer did at the end: 0 after an orderly close, the errno of a failed
    // receive (ECONNRESET), or -1 when it is still open after the time-out. Data that
    // still arrives is counted into *extra.
    int WaitForEnd(std::chrono::milliseconds timeout, size_t* extra = nullptr);
    // Sends without waiting until the socket takes no more, at most limit bytes: how
    // much it took (a peer that never reads takes only what the buffers hold).
    size_t Fill(size_t limit);
    void ShutdownWrite();
    int Fd() const { return myFd; }

private:
    int myFd = -1;
};

} // namespace lumo::printserver
