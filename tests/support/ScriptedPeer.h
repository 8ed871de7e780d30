// A print server of the test's own for the exact bytes of a print session: it claims an
// address of the private LAN for itself (so that no other test's peer or simulator
// shares it), listens on TCP 10260 there, and sends and reads what the test scripts.
#pragma once

#include "WireClient.h"

#include <chrono>
#include <memory>
#include <string>

namespace lumo::printserver {
class InterfaceAddresses;
}

namespace lumo::test {

class ScriptedPeer {
public:
    ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer();

    // Claims an address of lan1 and listens on it at the port. False with the reason.
    bool Start(std::string* error, uint16_t port = 10260);
    const std::string& Address() const { return myAddress; }

    // Takes the next connection; false when none came within the time-out.
    bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Send(const printserver::Bytes& bytes);
    // Exactly n bytes within the time-out; fewer when the peer closed or time ran out.
    printserver::Bytes Read(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything until the other side closes its sending direction (or the time-out).
    printserver::Bytes ReadToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Ends the connection in order, or with a reset.
    void Close();
    void Reset();

private:
    std::unique_ptr<printserver::InterfaceAddresses> myAddresses;
    std::string myAddress;
    int myListener = -1;
    int myConnection = -1;
};

} // namespace lumo::test
