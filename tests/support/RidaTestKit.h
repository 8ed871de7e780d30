// What the tests of the printer table, the RIDA connection and the dispatchers share: a
// recording stand-in for the printer-control table, the monitor's network side (the
// process's printer table and both dispatchers), the simulator started as a test needs
// it, and bounded waits for what arrives from other threads and processes.
#pragma once

#include "SimProcess.h"
#include "net/rida/LumoResponseSink.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumo::test {

// Waits in short steps until the condition holds; false when it did not within the
// time-out (real time).
bool WaitUntil(const std::function<bool()>& aCondition,
               std::chrono::milliseconds aTimeout = std::chrono::seconds(10));

// Binds the process's printer table to a key of its own (no port uses any printer).
void InitPrinterTable(const std::string& aName = "Test");

// Records the status responses that the dispatchers hand to the printer-control table.
class RecordingSink : public PmDll::Net::Rida::LumoResponseSink {
public:
    struct Response {
        bool v1 = false;
        std::vector<uint8_t> payload;
        std::string identity;
        unsigned packetIndex = 0;
    };

    void SetReceivedResponse(const BYTE* aPayload, DWORD aLength, const PmDll::Pm::PrinterID& anID,
                             unsigned aPacketIndex) override;
    void SetReceivedResponseV1(const BYTE* aPayload, DWORD aLength,
                               const PmDll::Pm::PrinterID& anID, unsigned aPacketIndex) override;

    // The first response from the identity (within the time-out).
    std::optional<Response> WaitFrom(const std::string& anIdentity,
                                     std::chrono::milliseconds aTimeout = std::chrono::seconds(10));
    std::vector<Response> All();

private:
    void Add(bool v1, const BYTE* aPayload, DWORD aLength, const PmDll::Pm::PrinterID& anID,
             unsigned aPacketIndex);

    std::mutex myLock;
    std::condition_variable myChanged;
    std::vector<Response> myResponses;
};

// The monitor's network side: both dispatchers on the process's printer table, started
// for the object's life.
class MonitorNet {
public:
    MonitorNet();
    ~MonitorNet();
    MonitorNet(const MonitorNet&) = delete;
    MonitorNet& operator=(const MonitorNet&) = delete;

    RecordingSink& Sink() { return mySink; }
    PmDll::Net::Rida::RidaDispatcherMgr& Dispatchers() { return myDispatchers; }

private:
    SocketLibrary mySockets;
    RecordingSink mySink;
    PmDll::Net::Rida::RidaDispatcherMgr myDispatchers;
};

// Starts the simulator with these arguments (quiet by default: no alive broadcasts of its
// own; every event unless the arguments choose a --log); the reason when it could not.
testing::AssertionResult StartSimulator(printserver::SimProcess& aSim,
                                        std::vector<std::string> theArgs);

// The simulator's events of datagrams it received from this process's unicast port (so far):
// kind ("ping_v2", "device_req" ...) and the exact bytes.
std::vector<printserver::SimProcess::Json> ReceivedFromUs(printserver::SimProcess& aSim,
                                                          const std::string& aKind);

} // namespace lumo::test
