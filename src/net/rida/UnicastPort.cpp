#include "net/rida/UnicastPort.h"

#include "net/rida/RidaMessages.h"

#include <atomic>

namespace PmDll::Net::Rida {
namespace {

std::atomic<WORD> theUnicastPort{kRidaPort};

} // namespace

WORD GetUnicastPort() {
    return theUnicastPort.load();
}

void SetUnicastPort(WORD aPort) {
    theUnicastPort.store(aPort);
}

} // namespace PmDll::Net::Rida
