// The addresses the simulated print servers take on the LAN interface, added and
// removed through netlink. An address is claimed exclusively, so that two simulators in
// one network never answer for the same print server; the claimed ones are removed again
// when the object is destroyed.
#pragma once

#include "Fd.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace lumo::printserver {

class InterfaceAddresses {
public:
    enum class Claim { Added, Exists, Failed };

    InterfaceAddresses() = default;
    InterfaceAddresses(const InterfaceAddresses&) = delete;
    InterfaceAddresses& operator=(const InterfaceAddresses&) = delete;
    ~InterfaceAddresses();

    // Binds to the interface by name; false with an error text when it does not exist or
    // netlink cannot be opened.
    bool Open(const std::string& interfaceName, std::string* error);

    // Adds addr/32 to the interface unless it is there already (Exists). Added addresses
    // are removed by RemoveAll and the destructor.
    Claim Add(in_addr_t addrNetworkOrder, std::string* error);

    void RemoveAll();

private:
    int Request(uint16_t type, uint16_t flags, in_addr_t addr);

    Fd mySocket;
    int myIndex = 0;
    uint32_t mySeq = 1;
    std::vector<in_addr_t> myAdded;
};

} // namespace lumo::printserver
