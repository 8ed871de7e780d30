// What the monitor knows of one network printer (print server): its identity and
// address, when it was last heard from and pinged, its protocol versions and whether it
// is printed to raw. A printer is available while an alive message from it is less than
// 60 seconds old, and recently heard from while it is less than 30 seconds old.
#pragma once

#include "printers/PrinterID.h"
#include "printers/RidaAddress.h"
#include "winhost/types.h"

#include <cstdint>
#include <string>

namespace PmDll::Pm {

class Printer {
public:
    // Every field zero: identity "000000000000", address "0.0.0.0".
    Printer();
    Printer(const PrinterID& anID, const Net::Rida::RidaAddress& anAddress, WORD aRawPort,
            int64_t aLastHeard, BYTE aLumoMajor, BYTE aLumoMinor, BYTE aRidaMajor, BYTE aRidaMinor);
    virtual ~Printer() = default;

    Printer(const Printer&) = default;
    Printer& operator=(const Printer&) = default;

    // Seconds since the last alive message and since the last ping, each at most 3600.
    unsigned SecondsSinceAlive() const;
    unsigned SecondsSincePing() const;
    bool IsAvailable() const;
    bool IsRecentlyHeardFrom() const;
    // Printer-control protocol 1.x or exactly 2.0.
    bool UsesLumoProtV1() const;
    // RIDA exactly 1.1.
    bool UsesRidaV1() const;

    // Pings the printer when it is not recently heard from and more than anInterval
    // seconds have passed since its last ping.
    void PingIfNeeded(unsigned anInterval);
    // The back-off of a print job that waits for its printer: pings at once, then after
    // a whole second twice, then every 16 seconds or so; a minute without a ping starts
    // over.
    void PingIfNeededEx();

    // "%s, %s, , Raw %d, AT:%d, PT:%d CP(%d.%d) W(%d.%d)".
    std::string ToString() const;

    const PrinterID& GetID() const { return myID; }
    const Net::Rida::RidaAddress& GetAddress() const { return myAddress; }
    void SetAddress(const Net::Rida::RidaAddress& anAddress) { myAddress = anAddress; }
    int64_t GetLastHeard() const { return myLastHeard; }
    void SetLastHeard(int64_t aSeconds) { myLastHeard = aSeconds; }
    int64_t GetLastPinged() const { return myLastPinged; }
    void SetLastPinged(int64_t aSeconds) { myLastPinged = aSeconds; }
    DWORD GetLastPingTick() const { return myLastPingTick; }
    DWORD GetPingIndex() const { return myPingIndex; }
    BYTE GetLumoMajor() const { return myLumoMajor; }
    BYTE GetLumoMinor() const { return myLumoMinor; }
    BYTE GetRidaMajor() const { return myRidaMajor; }
    BYTE GetRidaMinor() const { return myRidaMinor; }
    WORD GetRawPort() const { return myRawPort; }
    void SetRawPort(WORD aPort) { myRawPort = aPort; }
    void SetLumoVersion(BYTE aMajor, BYTE aMinor);
    void SetRidaVersion(BYTE aMajor, BYTE aMinor);

    static constexpr unsigned kAvailableSeconds = 60;
    static constexpr unsigned kRecentSeconds = 30;
    static constexpr unsigned kMaxSeconds = 3600;

private:
    // Pings the address and notes when.
    void Ping();

    PrinterID myID;
    Net::Rida::RidaAddress myAddress;
    int64_t myLastHeard;
    int64_t myLastPinged;
    DWORD myLastPingTick;
    BYTE myLumoMajor;
    BYTE myLumoMinor;
    BYTE myRidaMajor;
    BYTE myRidaMinor;
    WORD myRawPort;
    DWORD myPingIndex;
};

} // namespace PmDll::Pm
