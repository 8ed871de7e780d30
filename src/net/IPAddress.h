// An IPv4 socket address (address and port) kept exactly as the socket interface uses it.
// Only IPv4 is served.
#pragma once

#include "winhost/socket.h"
#include "winhost/types.h"

#include <string>

namespace Zorvik::Net {

class IPAddress {
public:
    // How a text is to be read by the constructors that take one besides Parse's.
    enum class From {
        HostName,      // a host name, resolved (Lookup)
        NameOrAddress, // dotted text is parsed, anything else resolved as a host name
    };

    // 0.0.0.0, port 0.
    IPAddress();
    // The address as a 32-bit value in network order, the port in host order.
    IPAddress(ULONG anAddress, USHORT aPort);
    explicit IPAddress(const winhost::SOCKADDR_IN& aSockAddr);
    // Dotted text, optionally with a colon and a port (Parse).
    explicit IPAddress(const char* aText);
    IPAddress(From aKind, const char* aText);
    virtual ~IPAddress() = default;

    IPAddress(const IPAddress&) = default;
    IPAddress& operator=(const IPAddress&) = default;

    void Clear();
    void Set(ULONG anAddress, USHORT aPort);
    // Empty text gives 0.0.0.0:0. "a.b.c.d:port" takes the port (decimal, up to the first
    // non-digit; none gives 0); an address part that is not valid dotted text gives
    // 0.0.0.0:0 whatever the port said.
    void Parse(const char* aText);
    // Resolves the name through the platform (its hosts file, then its resolver): the
    // first IPv4 address, port 0; 0.0.0.0 when the name does not resolve. True if it did.
    bool Lookup(const char* aName);

    // The address in network order, and as dotted text.
    ULONG GetIP() const { return mySockAddr.sin_addr.S_addr; }
    std::string GetIPString() const;
    USHORT GetPort() const;
    void SetPort(USHORT aPort);
    const winhost::SOCKADDR_IN& GetSockAddr() const { return mySockAddr; }
    // "%s:%d": the dotted address and the port.
    std::string ToString() const;

    bool operator==(const IPAddress& anOther) const;
    bool operator!=(const IPAddress& anOther) const { return !(*this == anOther); }

    // Exactly four decimal numbers from 0 to 255 separated by dots, nothing before or
    // after (no sign, no blanks, no port); false for no text or more than 255 characters.
    static bool IsValidIPString(const char* aText);

private:
    winhost::SOCKADDR_IN mySockAddr;
};

} // namespace Zorvik::Net
