#include "support/RidaTestKit.h"

#include "net/rida/UnicastPort.h"
#include "printers/PrinterMgr.h"
#include "support/TestMachine.h"

#include <algorithm>
#include <random>
#include <thread>

namespace lumo::test {

bool WaitUntil(const std::function<bool()>& aCondition, std::chrono::milliseconds aTimeout) {
    auto end = std::chrono::steady_clock::now() + aTimeout;
    for (;;) {
        if (aCondition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void InitPrinterTable(const std::string& aName) {
    PmDll::Pm::PrinterMgr::Instance().Init(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoTest\\" + aName + "\\Printers", {});
}

void RecordingSink::Add(bool v1, const BYTE* aPayload, DWORD aLength,
                        const PmDll::Pm::PrinterID& anID, unsigned aPacketIndex) {
    std::lock_guard lock(myLock);
    myResponses.push_back(
        {v1, std::vector<uint8_t>(aPayload, aPayload + aLength), anID.ToString(), aPacketIndex});
    myChanged.notify_all();
}

void RecordingSink::SetReceivedResponse(const BYTE* aPayload, DWORD aLength,
                                        const PmDll::Pm::PrinterID& anID, unsigned aPacketIndex) {
    Add(false, aPayload, aLength, anID, aPacketIndex);
}

void RecordingSink::SetReceivedResponseV1(const BYTE* aPayload, DWORD aLength,
                                          const PmDll::Pm::PrinterID& anID, unsigned aPacketIndex) {
    Add(true, aPayload, aLength, anID, aPacketIndex);
}

std::optional<RecordingSink::Response> RecordingSink::WaitFrom(const std::string& anIdentity,
                                                               std::chrono::milliseconds aTimeout) {
    std::unique_lock lock(myLock);
    std::optional<Response> found;
    myChanged.wait_for(lock, aTimeout, [&] {
        for (const Response& r : myResponses)
            if (r.identity == anIdentity) {
                found = r;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<RecordingSink::Response> RecordingSink::All() {
    std::lock_guard lock(myLock);
    return myResponses;
}

MonitorNet::MonitorNet() : myDispatchers(&mySink, PmDll::Pm::PrinterMgr::Instance()) {
    myDispatchers.Start();
}

MonitorNet::~MonitorNet() {
    myDispatchers.Stop();
}

testing::AssertionResult StartSimulator(printserver::SimProcess& aSim,
                                        std::vector<std::string> theArgs) {
    if (auto network = RequirePrivateNetwork(); !network)
        return network;
    // Each simulator starts its search for free addresses at a place of its own: an
    // address that another test's server held a moment ago may still be in the printer
    // tables of the tests that heard that server's broadcasts.
    std::random_device seed;
    int block = 16 + static_cast<int>(seed() % 165);
    std::vector<std::string> args = {"--alive-interval", "0", "--first",
                                     "198.18." + std::to_string(block) + ".10"};
    // Every event, unless the test asks for fewer (a long job's thousands of requests).
    if (std::find(theArgs.begin(), theArgs.end(), "--log") == theArgs.end())
        args.insert(args.end(), {"--log", "all"});
    args.insert(args.end(), theArgs.begin(), theArgs.end());
    std::string error;
    if (!aSim.Start(args, &error, std::chrono::seconds(60)))
        return testing::AssertionFailure() << "the simulator did not start: " << error;
    return testing::AssertionSuccess();
}

std::vector<printserver::SimProcess::Json> ReceivedFromUs(printserver::SimProcess& aSim,
                                                          const std::string& aKind) {
    std::string port = ":" + std::to_string(PmDll::Net::Rida::GetUnicastPort());
    std::vector<printserver::SimProcess::Json> found;
    for (const auto& event : aSim.Events()) {
        if (event.value("ev", "") != "rx" || event.value("kind", "") != aKind)
            continue;
        std::string from = event.value("from", "");
        // The sender's address is whatever the system chose (to an address of the same
        // host, the destination itself); the port is ours alone.
        if (from.size() > port.size() &&
            from.compare(from.size() - port.size(), port.size(), port) == 0)
            found.push_back(event);
    }
    return found;
}

} // namespace lumo::test
