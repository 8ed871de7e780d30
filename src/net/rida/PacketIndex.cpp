#include "net/rida/PacketIndex.h"

#include <atomic>

namespace PmDll::Net::Rida {
namespace {

// One atomic step does what a lock around the counter would: no two packets share a
// number, and none is skipped.
std::atomic<unsigned> theCounter{0};

} // namespace

unsigned NextPacketIndex() {
    return theCounter.fetch_add(1) + 1;
}

} // namespace PmDll::Net::Rida
