#include "ports/NetPortFactory.h"

#include "foundation/LogBlock.h"
#include "lumo/LumoPort.h"
#include "net/NetPort.h"
#include "net/RawPort.h"
#include "printers/Printer.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <atomic>

namespace PmDll::Pm {
namespace {

using Zorvik::Util::LogBlock;

// The transports of this build: the raw TCP port for a printer that reports one, the
// Lumo port for the others.
class BuiltInNetPortFactory : public NetPortFactory {
public:
    std::unique_ptr<Net::NetPort> MakeNetPort(NetPortKind aKind, const Printer& aPrinter) override {
        if (aKind == NetPortKind::Raw)
            return std::make_unique<Net::RawPort>();
        if (aKind == NetPortKind::Lumo)
            return std::make_unique<Net::Lumo::LumoPort>();
        LogBlock log("NetPortFactory::MakeNetPort");
        log.Write_E("No transport of kind %d for printer %s", static_cast<int>(aKind),
                    aPrinter.GetID().ToString().c_str());
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
};

BuiltInNetPortFactory theBuiltInFactory;
std::atomic<NetPortFactory*> theFactory{nullptr};

} // namespace

NetPortFactory& NetPortFactory::Current() {
    NetPortFactory* factory = theFactory.load(std::memory_order_acquire);
    return factory ? *factory : theBuiltInFactory;
}

void NetPortFactory::Set(NetPortFactory* aFactory) {
    theFactory.store(aFactory, std::memory_order_release);
}

} // namespace PmDll::Pm
