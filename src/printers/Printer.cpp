#include "printers/Printer.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "net/rida/RidaNet.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace PmDll::Pm {
namespace {

using Zorvik::Threads::ElapsedSeconds;
using Zorvik::Threads::NowSeconds;

// The back-off of PingIfNeededEx in ms, compared in whole seconds; a printer unpinged for
// kBackOffReset seconds starts again at the first entry.
constexpr std::array<DWORD, 4> kBackOff = {0, 300, 300, 15000};
constexpr DWORD kBackOffReset = 60;

unsigned SecondsSince(int64_t aStart) {
    int64_t elapsed = ElapsedSeconds(aStart);
    return static_cast<unsigned>(std::clamp<int64_t>(elapsed, 0, Printer::kMaxSeconds));
}

} // namespace

Printer::Printer() : Printer(PrinterID(), Net::Rida::RidaAddress(), 0, 0, 0, 0, 0, 0) {}

Printer::Printer(const PrinterID& anID, const Net::Rida::RidaAddress& anAddress, WORD aRawPort,
                 int64_t aLastHeard, BYTE aLumoMajor, BYTE aLumoMinor, BYTE aRidaMajor,
                 BYTE aRidaMinor)
    : myID(anID), myAddress(anAddress), myLastHeard(aLastHeard), myLastPinged(0), myLastPingTick(0),
      myLumoMajor(aLumoMajor), myLumoMinor(aLumoMinor), myRidaMajor(aRidaMajor),
      myRidaMinor(aRidaMinor), myRawPort(aRawPort), myPingIndex(0) {}

unsigned Printer::SecondsSinceAlive() const {
    return SecondsSince(myLastHeard);
}

unsigned Printer::SecondsSincePing() const {
    return SecondsSince(myLastPinged);
}

bool Printer::IsAvailable() const {
    return SecondsSinceAlive() < kAvailableSeconds;
}

bool Printer::IsRecentlyHeardFrom() const {
    return SecondsSinceAlive() < kRecentSeconds;
}

bool Printer::UsesLumoProtV1() const {
    return myLumoMajor == 1 || (myLumoMajor == 2 && myLumoMinor == 0);
}

bool Printer::UsesRidaV1() const {
    return myRidaMajor == 1 && myRidaMinor == 1;
}

void Printer::SetLumoVersion(BYTE aMajor, BYTE aMinor) {
    myLumoMajor = aMajor;
    myLumoMinor = aMinor;
}

void Printer::SetRidaVersion(BYTE aMajor, BYTE aMinor) {
    myRidaMajor = aMajor;
    myRidaMinor = aMinor;
}

void Printer::Ping() {
    Net::Rida::RidaNet net;
    net.Ping(myAddress);
    myLastPinged = NowSeconds();
    myLastPingTick = Zorvik::Threads::NowTicks();
}

void Printer::PingIfNeeded(unsigned anInterval) {
    Zorvik::Util::LogBlock log("Printer::PingIfNeeded");
    if (IsRecentlyHeardFrom() || SecondsSincePing() <= anInterval)
        return;
    Ping();
    log.Write_T("Pinged printer %s", myID.ToString().c_str());
}

void Printer::PingIfNeededEx() {
    Zorvik::Util::LogBlock log("Printer::PingIfNeededEx");
    if (IsRecentlyHeardFrom())
        return;
    DWORD elapsed = (Zorvik::Threads::NowTicks() - myLastPingTick) / 1000;
    if (elapsed >= kBackOffReset)
        myPingIndex = 0;
    if (elapsed <= kBackOff[myPingIndex] / 1000)
        return;
    Ping();
    log.Write_T("Pinged printer %s, index %d", myID.ToString().c_str(),
                static_cast<int>(myPingIndex));
    myPingIndex = std::min<DWORD>(myPingIndex + 1, kBackOff.size() - 1);
}

std::string Printer::ToString() const {
    char text[512];
    std::snprintf(text, sizeof text, "%s, %s, , Raw %d, AT:%d, PT:%d CP(%d.%d) W(%d.%d)",
                  myID.ToString().c_str(), myAddress.GetAddress().c_str(), myRawPort,
                  SecondsSinceAlive(), SecondsSincePing(), myLumoMajor, myLumoMinor, myRidaMajor,
                  myRidaMinor);
    return text;
}

} // namespace PmDll::Pm
