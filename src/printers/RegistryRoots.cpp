#include "printers/RegistryRoots.h"

#include "winhost/forksafe.h"

#include <mutex>

namespace PmDll::Pm {
namespace {

// Set by the proxy at start, read by every thread afterwards; the lock makes a late
// change safe all the same.
winhost::ForkSafeMutex theRootsLock;
std::string theMonitorsRoot = RegistryRoots::kMonitorsRoot;
std::string thePrintersRoot = RegistryRoots::kPrintersRoot;

} // namespace

std::string RegistryRoots::MonitorsRoot() {
    std::lock_guard guard(theRootsLock);
    return theMonitorsRoot;
}

std::string RegistryRoots::PrintersRoot() {
    std::lock_guard guard(theRootsLock);
    return thePrintersRoot;
}

void RegistryRoots::Set(const std::string& monitorsRoot, const std::string& printersRoot) {
    std::lock_guard guard(theRootsLock);
    theMonitorsRoot = monitorsRoot;
    thePrintersRoot = printersRoot;
}

} // namespace PmDll::Pm
