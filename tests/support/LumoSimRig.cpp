#include "support/LumoSimRig.h"

#include "lumo/LumoPrinterMgr.h"
#include "printers/PrinterMgr.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"

#include <algorithm>
#include <fstream>

namespace lumo::test {

LumoSimRig::LumoSimRig() = default;

LumoSimRig::~LumoSimRig() {
    if (myDispatchers)
        myDispatchers->Stop();
    mySim.Stop();
}

testing::AssertionResult LumoSimRig::StartWith(const Json& theDefaults,
                                               std::vector<std::string> theArgs) {
    myConfigFolder = MakeTempFolder("lumosim");
    std::string path = myConfigFolder + "/servers.json";
    std::ofstream(path) << Json{{"defaults", theDefaults}, {"count", 1}}.dump();
    theArgs.insert(theArgs.end(), {"--config", path});
    return Start(theArgs);
}

testing::AssertionResult LumoSimRig::Start(std::vector<std::string> theArgs) {
    if (std::find(theArgs.begin(), theArgs.end(), "--log") == theArgs.end())
        theArgs.insert(theArgs.end(), {"--log", "jobs"});
    if (auto started = StartSimulator(mySim, theArgs); !started)
        return started;
    InitPrinterTable("LumoSim");
    myDispatchers = std::make_unique<PmDll::Net::Rida::RidaDispatcherMgr>(
        &PmDll::Net::Lumo::LumoPrinterMgr::Instance(), PmDll::Pm::PrinterMgr::Instance());
    myDispatchers->Start();
    PmDll::Pm::Printer printer;
    // Pinged and answered: the table has the server with its versions.
    if (!PmDll::Pm::PrinterMgr::Instance().CheckAddress(PmDll::Net::Rida::RidaAddress(Address()),
                                                        printer))
        return testing::AssertionFailure() << "the server at " << Address() << " did not answer";
    return testing::AssertionSuccess();
}

testing::AssertionResult LumoSimRig::Record(PmDll::Pm::Printer& aPrinter) {
    if (!PmDll::Pm::PrinterMgr::Instance().GetAvailablePrinter(ID(), aPrinter))
        return testing::AssertionFailure() << "printer " << Address() << " not available";
    return testing::AssertionSuccess();
}

std::unique_ptr<PmDll::Net::Lumo::LumoPort> LumoSimRig::StartedPort() {
    PmDll::Pm::Printer printer;
    if (!Record(printer))
        return nullptr;
    auto port = std::make_unique<PmDll::Net::Lumo::LumoPort>();
    if (!port->StartDoc(printer, "Printer", 1, 1, nullptr))
        return nullptr;
    return port;
}

LumoSimRig::Json LumoSimRig::Ok(const Json& theCommand) {
    Json reply = mySim.Command(theCommand);
    EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    return reply;
}

LumoSimRig::Json LumoSimRig::NextJob(size_t* aPosition, std::chrono::milliseconds aTimeout) {
    return mySim.WaitFor([](const Json& e) { return e.value("ev", "") == "job"; }, aTimeout,
                         aPosition);
}

} // namespace lumo::test
