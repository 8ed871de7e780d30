// Where a port gets its transport: a LumoPort for a printer that speaks the printer
// control protocol, a RawPort for one printed to raw. The module has one factory; the
// built-in one makes the transports this build has, and a test may put its own in place.
#pragma once

#include "winhost/types.h"

#include <memory>

namespace PmDll::Net {
class NetPort;
}

namespace PmDll::Pm {

class Printer;

// The kinds of transport, as a port records them.
enum class NetPortKind : DWORD { None = 0, Lumo = 1, Raw = 2 };

class NetPortFactory {
public:
    virtual ~NetPortFactory() = default;

    // A new transport of the kind for the printer; none, with the reason as the last
    // error, when this build cannot make one.
    virtual std::unique_ptr<Net::NetPort> MakeNetPort(NetPortKind aKind,
                                                      const Printer& aPrinter) = 0;

    // The module's factory: the one set last, else the built-in one.
    static NetPortFactory& Current();
    // Puts a factory in place for the whole module (not owned; it must outlive its use);
    // none restores the built-in one.
    static void Set(NetPortFactory* aFactory);
};

} // namespace PmDll::Pm
