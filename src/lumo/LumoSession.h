// The printer as the request handler, the response parser and the flow control see it:
// its identity, whether a print session is open, the protocol versions taken at the start
// of the document, and the one action they take on it, ending a broken print session.
// The printer session implements it; tests hand in one of their own.
#pragma once

#include "printers/PrinterID.h"

namespace PmDll::Net::Lumo {

class LumoSession {
public:
    virtual ~LumoSession() = default;

    virtual const Pm::PrinterID& GetID() const = 0;
    // A print session is open.
    virtual bool IsPrinting() const = 0;
    // The printer speaks printer-control protocol version 1.
    virtual bool IsLumoV1() const = 0;
    // The print server speaks RIDA version 1.
    virtual bool IsRidaV1() const = 0;
    // The print session is broken: it is torn down (with its reader when aStopReader is
    // set) and the printer reported failed. An implementation must also end a wait for an
    // answer in progress on another thread (LumoCache::AbortWait), so that the waiter does
    // not sit out its time-out on a dead session.
    virtual void SetConnectionError(bool aStopReader) = 0;
};

} // namespace PmDll::Net::Lumo
