// A flood of alive messages from thousands of print servers (anyone on the LAN can send
// them): the printer table and its registry stay within the bound on printers that no
// port uses, the printers of ports stay, and discovery keeps working. Alone on the
// network: every other test's dispatchers would hear the flood too.
#include "SimProcess.h"
#include "WireClient.h"
#include "foundation/Reg.h"
#include "foundation/ThreadMonitorLock.h"
#include "net/rida/RidaNet.h"
#include "net/rida/UnicastPort.h"
#include "printers/PrinterMgr.h"
#include "support/RidaTestKit.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace std::chrono_literals;
using lumo::printserver::Bytes;
using lumo::printserver::FromHex;
using lumo::printserver::SimProcess;
using lumo::printserver::UdpClient;
using lumo::test::WaitUntil;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;

const std::string kPrinters = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoTest\\Monitor\\Printers";
constexpr size_t kServers = 3000;
constexpr size_t kBound = 1024;

size_t RegistryPrinters() {
    std::vector<std::string> names;
    Zorvik::System::Reg(kPrinters).GetSubKeyNames(names);
    return names.size();
}

// How many answers the simulator sent to our unicast port (from its events).
size_t AnswersSent(SimProcess& aSim) {
    size_t n = 0;
    for (const auto& e : aSim.Events())
        if (e.value("ev", "") == "tx" && e.value("kind", "") == "alive_v2")
            ++n;
    return n;
}

TEST(PrinterFlood, TheTableStaysBoundedAndDiscoveryKeepsWorking) {
    SimProcess sim;
    ASSERT_TRUE(
        lumo::test::StartSimulator(sim, {"--count", std::to_string(kServers), "--spread", "500"}));
    std::string used0 = sim.Address(0), used1 = sim.Address(kServers - 1);
    PrinterMgr& table = PrinterMgr::Instance();
    table.Init(kPrinters, {PrinterID(used0), PrinterID(used1)});
    table.SetPrinter(PrinterID(used0), RidaAddress(used0));
    table.SetPrinter(PrinterID(used1), RidaAddress(used1));
    lumo::test::MonitorNet monitor;

    // Round one: every server answers a broadcast ping.
    ASSERT_TRUE(PmDll::Net::Rida::RidaNet().Ping());
    ASSERT_TRUE(WaitUntil([&] { return AnswersSent(sim) >= kServers; }, 60s));
    // Round two: unsolicited alive broadcasts of every server, to the shared dispatcher.
    ASSERT_TRUE(sim.Command({{"cmd", "alive"}}).value("ok", false));
    ASSERT_TRUE(WaitUntil([&] { return AnswersSent(sim) >= 2 * kServers; }, 60s));
    // A marker behind the flood on each socket: once it is through, so is the flood.
    UdpClient marker;
    ASSERT_TRUE(marker.SendTo("127.0.0.1", PmDll::Net::Rida::GetUnicastPort(),
                              FromHex("31 03 00 07 00 02 04 45 4e 44 45 44")));
    BYTE answer[16];
    ASSERT_TRUE(WaitUntil(
        [&] { return monitor.Dispatchers().GetDeviceResponse(answer, 16, 0) == 5; }, 60s));
    Bytes alive(88, 0);
    alive[0] = 0x25;
    alive[1] = 3;
    ASSERT_TRUE(marker.SendTo("127.0.0.1", 10260, alive));
    ASSERT_TRUE(WaitUntil(
        [&] {
            Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
            return table.FindWithID(PrinterID("127.0.0.1")) != nullptr;
        },
        60s));
    EXPECT_EQ(table.GetPrinterCount(), kBound + 2);
    EXPECT_EQ(RegistryPrinters(), kBound + 2);

    // The printers of ports are still there, and a job gets one at once.
    Printer found;
    EXPECT_TRUE(table.GetAvailablePrinter(PrinterID(used0), found));
    EXPECT_TRUE(table.GetAvailablePrinter(PrinterID(used1), found));
    // Discovery still works: the servers heard last are the ones kept.
    std::list<Printer> available;
    table.GetAvailablePrinters(available);
    EXPECT_EQ(available.size(), kBound + 2);
    std::set<std::string> ours;
    for (size_t i = 0; i < kServers; ++i)
        ours.insert(sim.Address(i));
    ours.insert("127.0.0.1");
    size_t foreign = 0;
    for (const Printer& p : available)
        foreign += ours.count(p.GetID().ToString()) ? 0 : 1;
    EXPECT_EQ(foreign, 0u);
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
