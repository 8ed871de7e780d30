#include "net/IPAddress.h"

#include <cstdio>
#include <cstring>

namespace Zorvik::Net {
namespace {

constexpr size_t kLongestText = 255;

winhost::SOCKADDR_IN Make(ULONG anAddress, USHORT aPort) {
    winhost::SOCKADDR_IN a{};
    a.sin_family = winhost::kFamilyInet;
    a.sin_port = winhost::HostToNetwork16(aPort);
    a.sin_addr.S_addr = anAddress;
    return a;
}

// Reads the four numbers of valid dotted text into a network-order address.
bool ReadDotted(const char* aText, ULONG* anAddress) {
    if (!aText || std::strlen(aText) > kLongestText)
        return false;
    ULONG hostOrder = 0;
    const char* p = aText;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.')
            return false;
        if (*p < '0' || *p > '9')
            return false;
        unsigned value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
            if (value > 255)
                return false;
        }
        hostOrder = (hostOrder << 8) | value;
    }
    if (*p != '\0')
        return false;
    *anAddress = winhost::HostToNetwork32(hostOrder);
    return true;
}

// A decimal port up to the first non-digit (none: 0), taken as the 16 bits the socket
// interface keeps of it.
USHORT ReadPort(const char* aText) {
    unsigned value = 0;
    for (const char* p = aText; *p >= '0' && *p <= '9'; ++p)
        value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFF;
    return static_cast<USHORT>(value);
}

} // namespace

IPAddress::IPAddress() : mySockAddr(Make(0, 0)) {}

IPAddress::IPAddress(ULONG anAddress, USHORT aPort) : mySockAddr(Make(anAddress, aPort)) {}

IPAddress::IPAddress(const winhost::SOCKADDR_IN& aSockAddr) : mySockAddr(aSockAddr) {}

IPAddress::IPAddress(const char* aText) : IPAddress() {
    Parse(aText);
}

IPAddress::IPAddress(From aKind, const char* aText) : IPAddress() {
    if (aKind == From::NameOrAddress && IsValidIPString(aText))
        Parse(aText);
    else
        Lookup(aText);
}

void IPAddress::Clear() {
    mySockAddr = Make(0, 0);
}

void IPAddress::Set(ULONG anAddress, USHORT aPort) {
    mySockAddr = Make(anAddress, aPort);
}

void IPAddress::Parse(const char* aText) {
    Clear();
    if (!aText || !*aText)
        return;
    std::string text(aText);
    size_t colon = text.find(':');
    std::string address = text.substr(0, colon);
    ULONG ip = 0;
    if (!ReadDotted(address.c_str(), &ip))
        return;
    Set(ip, colon == std::string::npos ? 0 : ReadPort(text.c_str() + colon + 1));
}

bool IPAddress::Lookup(const char* aName) {
    Clear();
    winhost::IN_ADDR found{};
    if (winhost::LookupHostAddress(aName, &found) != 0)
        return false;
    Set(found.S_addr, 0);
    return true;
}

std::string IPAddress::GetIPString() const {
    ULONG a = winhost::NetworkToHost32(mySockAddr.sin_addr.S_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (a >> 24) & 255, (a >> 16) & 255,
                  (a >> 8) & 255, a & 255);
    return text;
}

USHORT IPAddress::GetPort() const {
    return winhost::NetworkToHost16(mySockAddr.sin_port);
}

void IPAddress::SetPort(USHORT aPort) {
    mySockAddr.sin_port = winhost::HostToNetwork16(aPort);
}

std::string IPAddress::ToString() const {
    return GetIPString() + ":" + std::to_string(GetPort());
}

bool IPAddress::operator==(const IPAddress& anOther) const {
    return GetIP() == anOther.GetIP() && mySockAddr.sin_port == anOther.mySockAddr.sin_port;
}

bool IPAddress::IsValidIPString(const char* aText) {
    ULONG ignored;
    return ReadDotted(aText, &ignored);
}

} // namespace Zorvik::Net
