// A printer's network address as it is configured: a dotted IPv4 address or a DNS name,
// resolved through the process's address cache whenever it is used (RIDA's port 10260).
// "0.0.0.0" stands for no address.
#pragma once

#include "net/IPAddress.h"
#include "winhost/types.h"

#include <string>

namespace PmDll::Net {
class AddressMgr;
}

namespace PmDll::Net::Rida {

class RidaAddress {
public:
    // "0.0.0.0", port 0.
    RidaAddress();
    // The text; none or an empty one gives "0.0.0.0"; port 0.
    explicit RidaAddress(const char* anAddress);
    explicit RidaAddress(const std::string& anAddress);
    // The dotted address and the port.
    explicit RidaAddress(const Zorvik::Net::IPAddress& anAddress);
    virtual ~RidaAddress() = default;

    RidaAddress(const RidaAddress&) = default;
    RidaAddress& operator=(const RidaAddress&) = default;

    // The text is not exactly "0.0.0.0".
    bool IsValid() const;
    // Exact, case-sensitive comparison of the texts; the ports are not compared.
    bool IsEqual(const RidaAddress& anOther) const { return myAddress == anOther.myAddress; }
    bool IsNotEqual(const RidaAddress& anOther) const { return !IsEqual(anOther); }

    const std::string& GetAddress() const { return myAddress; }
    WORD GetPort() const { return myPort; }
    // The text resolved through the address cache, with RIDA's port 10260; 0.0.0.0 when
    // a name does not resolve.
    Zorvik::Net::IPAddress GetIPAddress() const;
    // The text becomes the name under which the address cache knows this address, or
    // the dotted address itself; the port stays as it was.
    void SetFromIPAddress(const Zorvik::Net::IPAddress& anAddress);

    static constexpr const char* kNoAddress = "0.0.0.0";

private:
    AddressMgr* myAddressMgr; // the process's cache, not owned
    std::string myAddress;
    WORD myPort;
};

} // namespace PmDll::Net::Rida
