// Puts one printer-control request into the payload of a status request datagram, with
// the refresh commands that wait to ride along behind it: a refresh command answered from
// the cache while idle is queued here, so that the next datagram to the printer renews
// its cached answer.
#pragma once

#include "winhost/types.h"

#include <vector>

namespace PmDll::Net::Rida {
class RidaRequest;
class RidaRequestV1;
} // namespace PmDll::Net::Rida

namespace PmDll::Net::Lumo {

class LumoRecord;

class LumoReqBuilder {
public:
    LumoReqBuilder() = default;
    virtual ~LumoReqBuilder() = default;

    // Queues the request's code if it is a refresh command and not queued yet.
    void AddReq(const LumoRecord& aRequest);
    // The request, then each queued code as a bare 4-byte request as far as they fit in
    // aMaxSize bytes; the queue is emptied (also of the codes that did not fit). False,
    // and nothing touched, when the request alone is larger than aMaxSize.
    bool BundleCommands(const LumoRecord& aRequest, BYTE* anOutput, WORD aMaxSize, WORD& aTotal,
                        BYTE& aCount);
    // Into the payload of the status request; an oversized request leaves it empty.
    void BuildRequestV2(const LumoRecord& aRequest, Rida::RidaRequest& aRidaRequest);
    void BuildRequestV1(const LumoRecord& aRequest, Rida::RidaRequestV1& aRidaRequest);

    // The queued codes, oldest first.
    const std::vector<WORD>& GetPending() const { return myPending; }

private:
    std::vector<WORD> myPending;
};

} // namespace PmDll::Net::Lumo
