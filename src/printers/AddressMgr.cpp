#include "printers/AddressMgr.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "net/IPAddress.h"
#include "net/LookupThread.h"

namespace PmDll::Net {
namespace {

using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Util::BlockTrace;

constexpr const char* kNoAddress = "0.0.0.0";

// "0.0.0.0" is no address but the mark of a name that did not resolve: many names can be
// in that state at once, and each keeps its own entry, so that none is looked up again
// (for up to a second, often under the printer table's monitor) at every use.
bool IsFailedLookup(const std::string& anAddress) {
    return anAddress == kNoAddress;
}

} // namespace

AddressMgr& AddressMgr::Instance() {
    static AddressMgr instance;
    return instance;
}

AddressMgr::AddressMgr() {}

AddressMgr::~AddressMgr() {}

std::string AddressMgr::GetIPAddress(const std::string& anAddress) {
    BlockTrace trace("AddressMgr::GetIPAddress");
    trace.Write_T("lookup DNS or IP address '%s'", anAddress.c_str());
    if (Zorvik::Net::IPAddress::IsValidIPString(anAddress.c_str())) {
        trace.Write_T("Address '%s' is IP address, no need to lookup", anAddress.c_str());
        if (!IsFailedLookup(anAddress))
            RemoveIPAddress(anAddress);
        return anAddress;
    }
    bool lookupNeeded = false;
    std::string cached = GetIPAddressForDns(anAddress, lookupNeeded);
    std::string result = cached;
    if (cached.empty() || lookupNeeded) {
        trace.Write_T("No address in address list or need lookup, lookup %s", anAddress.c_str());
        Zorvik::Net::IPAddress found;
        Zorvik::Net::LookupThread::Lookup(found, anAddress.c_str(), kLookupTimeout);
        result = found.GetIPString();
        if (result == kNoAddress && !cached.empty())
            result = cached;
        trace.Write_T("Lookup address %s = IP: %s", anAddress.c_str(), result.c_str());
        AddIPAddress(anAddress, result);
    }
    trace.Write_T("Address for %s to use IP: %s", anAddress.c_str(), result.c_str());
    return result;
}

std::string AddressMgr::GetAddress(const std::string& aDottedAddress) {
    BlockTrace trace("AddressMgr::GetAddress");
    trace.Write_T("lookup '%s'", aDottedAddress.c_str());
    if (aDottedAddress.empty() || aDottedAddress == kNoAddress) {
        trace.Write_T("lookup '%s', was 0.0.0.0", aDottedAddress.c_str());
        return kNoAddress;
    }
    std::string name = FindDnsName(aDottedAddress);
    if (!name.empty()) {
        trace.Write_T("Address %s has Dns name %s", aDottedAddress.c_str(), name.c_str());
        return name;
    }
    trace.Write_T("Address %s not in list, using the address as it is", aDottedAddress.c_str());
    return aDottedAddress;
}

void AddressMgr::SetRefreshLookup(const std::string& aDnsName) {
    BlockTrace trace("AddressMgr::SetRefreshLookup");
    CriticalSectionLock lock(myLock);
    for (DnsIPPair& entry : myList) {
        if (entry.myDnsName == aDnsName) {
            trace.Write_T("Setting needlokup on %s", aDnsName.c_str());
            entry.myNeedLookup = true;
            return;
        }
    }
}

std::string AddressMgr::GetIPAddressForDns(const std::string& aDnsName, bool& aLookupNeeded) {
    BlockTrace trace("AddressMgr::GetIPAddressForDns");
    CriticalSectionLock lock(myLock);
    for (DnsIPPair& entry : myList) {
        if (entry.myDnsName != aDnsName)
            continue;
        aLookupNeeded = false;
        if (entry.myNeedLookup) {
            entry.myNeedLookup = false;
            int64_t now = Zorvik::Threads::NowSeconds();
            if (now - entry.myLastLookup > kRefreshInterval) {
                trace.Write_T("Lookup needed");
                entry.myLastLookup = now;
                aLookupNeeded = true;
            }
        }
        return entry.myAddress;
    }
    aLookupNeeded = true;
    return {};
}

void AddressMgr::AddIPAddress(const std::string& aDnsName, const std::string& anAddress) {
    BlockTrace trace("AddressMgr::AddIPAddress");
    CriticalSectionLock lock(myLock);
    if (!IsFailedLookup(anAddress))
        RemoveIPAddress(anAddress);
    for (DnsIPPair& entry : myList) {
        if (entry.myDnsName == aDnsName) {
            trace.Write_T("Update address %s = %s", aDnsName.c_str(), anAddress.c_str());
            entry.myAddress = anAddress;
            return;
        }
    }
    trace.Write_T("Add address %s = %s", aDnsName.c_str(), anAddress.c_str());
    DnsIPPair entry;
    entry.myDnsName = aDnsName;
    entry.myAddress = anAddress;
    myList.push_front(std::move(entry));
}

void AddressMgr::RemoveIPAddress(const std::string& anAddress) {
    BlockTrace trace("AddressMgr::RemoveIPAddress");
    CriticalSectionLock lock(myLock);
    trace.Write_T("Try to remove address %s", anAddress.c_str());
    for (auto it = myList.begin(); it != myList.end();) {
        trace.Write_T("inList: DNS %s with address %s", it->myDnsName.c_str(),
                      it->myAddress.c_str());
        if (it->myAddress == anAddress) {
            trace.Write_T("removing DNS %s with address %s", it->myDnsName.c_str(),
                          it->myAddress.c_str());
            it = myList.erase(it);
        } else {
            ++it;
        }
    }
}

std::string AddressMgr::FindDnsName(const std::string& anAddress) {
    BlockTrace trace("AddressMgr::FindDnsName");
    CriticalSectionLock lock(myLock);
    for (const DnsIPPair& entry : myList)
        if (entry.myAddress == anAddress)
            return entry.myDnsName;
    return {};
}

std::vector<DnsIPPair> AddressMgr::GetEntries() {
    CriticalSectionLock lock(myLock);
    return std::vector<DnsIPPair>(myList.begin(), myList.end());
}

} // namespace PmDll::Net
