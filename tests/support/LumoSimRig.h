// The printer-control layer as the monitor runs it, against one simulated print server
// in the private network: the process's printer table knows the server, both datagram
// dispatchers deliver to the process's table of Lumo printers, and the test makes Lumo
// ports with documents started on the server's printer. The simulator's events tell
// what reached it.
#pragma once

#include "SimProcess.h"
#include "lumo/LumoPort.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "printers/Printer.h"
#include "support/PrivateNetwork.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumo::test {

class LumoSimRig {
public:
    using Json = printserver::SimProcess::Json;

    LumoSimRig();
    ~LumoSimRig();
    LumoSimRig(const LumoSimRig&) = delete;
    LumoSimRig& operator=(const LumoSimRig&) = delete;

    // The simulator with these arguments and one server (quiet: job events only, unless
    // the arguments choose a --log); the printer table learns it from its answer to a
    // ping.
    testing::AssertionResult Start(std::vector<std::string> theArgs);
    // The same with the server's settings as a simulator config (its "defaults").
    testing::AssertionResult StartWith(const Json& theDefaults,
                                       std::vector<std::string> theArgs = {});

    std::string Address() const { return mySim.Address(0); }
    PmDll::Pm::PrinterID ID() const { return PmDll::Pm::PrinterID(Address()); }
    // The printer's record in the table (available).
    testing::AssertionResult Record(PmDll::Pm::Printer& aPrinter);
    // A port with a document started on the server's printer.
    std::unique_ptr<PmDll::Net::Lumo::LumoPort> StartedPort();

    // A command that must succeed; its reply.
    Json Ok(const Json& theCommand);
    // The job event of the next job that ends after the position (which moves past it).
    Json NextJob(size_t* aPosition, std::chrono::milliseconds aTimeout = std::chrono::seconds(60));
    printserver::SimProcess& Sim() { return mySim; }

private:
    SocketLibrary mySockets;
    printserver::SimProcess mySim;
    std::string myConfigFolder;
    std::unique_ptr<PmDll::Net::Rida::RidaDispatcherMgr> myDispatchers;
};

} // namespace lumo::test
