// One entry of the address cache: a DNS name and the address it resolved to.
#pragma once

#include <cstdint>
#include <string>

namespace PmDll::Net {

struct DnsIPPair {
    std::string myDnsName;     // as configured for the printer
    std::string myAddress;     // dotted text; "0.0.0.0" when the lookup found nothing
    bool myNeedLookup = false; // set by AddressMgr::SetRefreshLookup
    int64_t myLastLookup = 0;  // calendar seconds of the last granted refresh; 0: never
};

} // namespace PmDll::Net
