// The process-wide two-way cache between the printers' DNS names and their IPv4 addresses:
// the address to use for a printer address (looked up at most once per need, a lookup
// costing its caller at most one second), and the name under which a printer is known for
// an address that datagrams arrive from. Texts compare exactly (case-sensitive).
//
// Each operation holds the cache's lock for its own list work only; GetIPAddress does not
// hold it across a lookup, so other threads use the cache meanwhile.
#pragma once

#include "foundation/CriticalSection.h"
#include "printers/DnsIPPair.h"

#include <list>
#include <string>
#include <vector>

namespace PmDll::Net {

class AddressMgr {
public:
    // The process's cache, made on first use and destroyed at process exit.
    static AddressMgr& Instance();

    AddressMgr();
    virtual ~AddressMgr();
    AddressMgr(const AddressMgr&) = delete;
    AddressMgr& operator=(const AddressMgr&) = delete;

    // The dotted IPv4 address to use for a printer address (dotted text, or a DNS name
    // resolved or taken from the cache); "0.0.0.0" for a name that never resolved.
    std::string GetIPAddress(const std::string& anAddress);
    // The DNS name known for a dotted address, or the text itself.
    std::string GetAddress(const std::string& aDottedAddress);
    // Asks for a fresh lookup of the name at its next use (granted at most once per
    // kRefreshInterval per entry).
    void SetRefreshLookup(const std::string& aDnsName);
    // The cached address of the name, or empty; aLookupNeeded when there is none, or a
    // refresh was asked for and is granted now.
    std::string GetIPAddressForDns(const std::string& aDnsName, bool& aLookupNeeded);
    // Stores a lookup result; no two entries ever hold the same address, except "0.0.0.0",
    // which every name that failed to resolve keeps in an entry of its own.
    void AddIPAddress(const std::string& aDnsName, const std::string& anAddress);
    // Drops every entry with this address.
    void RemoveIPAddress(const std::string& anAddress);
    // The DNS name of the first entry with this address, or empty.
    std::string FindDnsName(const std::string& anAddress);

    // A copy of the entries, first to last (for the log and for tests).
    std::vector<DnsIPPair> GetEntries();

    // How long a lookup may keep its caller (ms), and the least time between two granted
    // refreshes of one entry (s).
    static constexpr unsigned kLookupTimeout = 1000;
    static constexpr int64_t kRefreshInterval = 120;

private:
    std::list<DnsIPPair> myList; // new entries go to the front
    Zorvik::Threads::CriticalSection myLock;
};

} // namespace PmDll::Net
