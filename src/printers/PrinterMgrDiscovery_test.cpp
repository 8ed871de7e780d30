// The printer table on the network: a print job waiting for its printer, the port
// dialogs' availability check and printer search, and alive messages that restore what
// SetPrinter cleared, against simulated print servers.
#include "SimProcess.h"
#include "foundation/Reg.h"
#include "foundation/ThreadMonitorLock.h"
#include "printers/AddressMgr.h"
#include "printers/PrinterMgr.h"
#include "support/LogCapture.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using lumo::printserver::SimProcess;
using lumo::test::LogCapture;
using lumo::test::MonitorNet;
using lumo::test::ReceivedFromUs;
using lumo::test::StartSimulator;
using lumo::test::WaitUntil;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;

const std::string kPrinters = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoTest\\Monitor\\Printers";

class PrinterTableOnTheNetwork : public ::testing::Test {
protected:
    // Machine time four times as fast as real: the 2 s and 5 s waits take 0.5 s and
    // 1.25 s, which leaves a busy machine room for the answers.
    void SetUp() override {
        lumo::test::UseTimeScale(4);
        Table().Init(kPrinters, {});
    }
    PrinterMgr& Table() { return PrinterMgr::Instance(); }

    void WriteHosts(const std::string& aLine) { lumo::test::WriteHostsFile(aLine + "\n"); }
    size_t PingsTo(SimProcess& aSim) { return ReceivedFromUs(aSim, "ping_v2").size(); }
};

TEST_F(PrinterTableOnTheNetwork, AJobWaitsForItsPrinterToAnswerThePing) {
    MonitorNet monitor;
    SimProcess sim;
    // The answer comes 700 ms after the ping: two waits of 350 ms later.
    ASSERT_TRUE(StartSimulator(sim, {"--set", R"({"faults":{"delay_ms":700}})"}));
    PrinterID id(sim.Address(0));
    Table().SetPrinter(id, RidaAddress(sim.Address(0)));
    LogCapture log(2);
    Printer found;
    ASSERT_TRUE(Table().GetAvailablePrinter(id, found)) << log.Dump();
    EXPECT_TRUE(found.IsRecentlyHeardFrom());
    EXPECT_EQ(found.GetRidaMajor(), 3);
    EXPECT_TRUE(log.Contains(sim.Address(0) + " is not RecentlyHeardFrom, checking ..."));
    EXPECT_TRUE(log.Contains(sim.Address(0) + " is available"));
    EXPECT_TRUE(log.Contains("Pinged printer " + sim.Address(0) + ", index 0"));
    EXPECT_TRUE(WaitUntil([&] { return PingsTo(sim) == 1; }));
    // Heard now: the next job gets it at once, without a ping.
    ASSERT_TRUE(Table().GetAvailablePrinter(id, found));
    EXPECT_EQ(PingsTo(sim), 1u);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(PrinterTableOnTheNetwork, ASilentPrinterFailsAfterTwoSecondsAndIsLookedUpAgain) {
    MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {"--set", R"({"faults":{"silent":["ping"]}})"}));
    WriteHosts(sim.Address(0) + " silent-printer.test");
    PrinterID id("silent-printer.test");
    Table().SetPrinter(id, RidaAddress("silent-printer.test"));
    LogCapture log(2);
    Printer found;
    DWORD start = winhost::GetTickCount();
    EXPECT_FALSE(Table().GetAvailablePrinter(id, found));
    EXPECT_GE(winhost::GetTickCount() - start, 2000u);
    EXPECT_TRUE(log.Contains("Printer silent-printer.test not available")) << log.Dump();
    // At once and a whole second later: two pings within the 2 s.
    EXPECT_TRUE(WaitUntil([&] { return PingsTo(sim) == 2; }));
    bool refresh = false;
    for (const auto& entry : PmDll::Net::AddressMgr::Instance().GetEntries())
        if (entry.myDnsName == "silent-printer.test")
            refresh = entry.myNeedLookup;
    EXPECT_TRUE(refresh);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(PrinterTableOnTheNetwork, AnUnknownPrinterFailsAtOnce) {
    LogCapture log(2);
    Printer found;
    EXPECT_FALSE(Table().GetAvailablePrinter(PrinterID("nobody"), found));
    EXPECT_TRUE(log.Contains("Printer nobody not known"));
}

TEST_F(PrinterTableOnTheNetwork, APrinterThatLosesItsAddressWhileAJobWaitsIsGone) {
    MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {"--set", R"({"faults":{"silent":["ping"]}})"}));
    Table().SetPrinter(PrinterID("A"), RidaAddress(sim.Address(0)));
    LogCapture log(2);
    std::thread claimer([&] {
        WaitUntil([&] { return log.Contains("A is not RecentlyHeardFrom"); });
        Table().UpdatePrinter(PrinterID("B"), RidaAddress(sim.Address(0)), 0, 2, 1, 3, 0);
    });
    Printer found;
    EXPECT_FALSE(Table().GetAvailablePrinter(PrinterID("A"), found));
    claimer.join();
    EXPECT_TRUE(log.Contains("Printer A not in list ")) << log.Dump();
    EXPECT_EQ(sim.Stop(), 0);
}

class PrinterTableSlowly : public PrinterTableOnTheNetwork {
protected:
    // A hundred times as fast: 45 s in 0.45 s.
    void SetUp() override {
        lumo::test::UseTimeScale(100);
        Table().Init(kPrinters, {});
    }
};

TEST_F(PrinterTableSlowly, APrinterHeard45SecondsAgoIsPingedAndStillReturnedAtOnce) {
    MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {}));
    PrinterID id(sim.Address(0));
    Table().SetPrinter(id, RidaAddress(sim.Address(0)));
    Printer found;
    ASSERT_TRUE(Table().GetAvailablePrinter(id, found));
    ASSERT_TRUE(WaitUntil([&] { return PingsTo(sim) == 1; }));
    ASSERT_TRUE(sim.Command({{"cmd", "set"}, {"config", {{"faults", {{"silent", true}}}}}})
                    .value("ok", false));
    winhost::Sleep(45000);
    LogCapture log(2);
    // Silent now: it is returned for having been heard 45 s ago, not for an answer.
    ASSERT_TRUE(Table().GetAvailablePrinter(id, found));
    EXPECT_FALSE(found.IsRecentlyHeardFrom());
    EXPECT_TRUE(found.IsAvailable());
    EXPECT_TRUE(log.Contains(" is available")) << log.Dump();
    EXPECT_TRUE(WaitUntil([&] { return PingsTo(sim) == 2; }));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(PrinterTableOnTheNetwork, TheAvailabilityCheckFindsAPrinterByItsAddress) {
    MonitorNet monitor;
    SimProcess sim, silent;
    ASSERT_TRUE(StartSimulator(sim, {"--raw-port", "9100"}));
    ASSERT_TRUE(StartSimulator(silent, {"--set", R"({"faults":{"silent":true}})"}));
    LogCapture log(2);
    Printer found;
    ASSERT_TRUE(Table().CheckAddress(RidaAddress(sim.Address(0)), found)) << log.Dump();
    EXPECT_EQ(found.GetRawPort(), 9100);
    EXPECT_TRUE(
        log.Contains("Printer " + sim.Address(0) + " with " + sim.Address(0) + " is available"));

    EXPECT_FALSE(Table().CheckAddress(RidaAddress(silent.Address(0)), found));
    EXPECT_TRUE(log.Contains("Printer with address '" + silent.Address(0) + "' is not avaialable"));
    // At once, then again each time a whole second has passed, for 5 s (on a busy
    // machine the waits may take longer: fewer pings, never closer together).
    EXPECT_TRUE(WaitUntil([&] { return PingsTo(silent) >= 2; }));
    auto pings = ReceivedFromUs(silent, "ping_v2");
    EXPECT_LE(pings.size(), 6u);
    for (size_t i = 1; i < pings.size(); ++i)
        EXPECT_GE(pings[i].value("t", 0.0) - pings[i - 1].value("t", 0.0), 950.0);
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(silent.Stop(), 0);
}

class PrinterTableNearTheWrap : public PrinterTableOnTheNetwork {
protected:
    // Twenty times as fast, with the 32-bit tick count wrapping a minute (3 s) from now.
    void SetUp() override {
        lumo::test::UseTickCountWrappingIn(20, 60000);
        Table().Init(kPrinters, {});
    }
};

TEST_F(PrinterTableNearTheWrap, TheAvailabilityCheckEndsAfterItsTimeAcrossTheWrap) {
    MonitorNet monitor;
    SimProcess silent;
    ASSERT_TRUE(StartSimulator(silent, {"--set", R"({"faults":{"silent":true}})"}));
    ASSERT_TRUE(lumo::test::SleepUntilTicksBeforeWrap(1500));
    LogCapture log(2);
    Printer found;
    // Its 5 s and the pings once a second count on after the tick count wrapped.
    DWORD before = winhost::GetTickCount();
    EXPECT_FALSE(Table().CheckAddress(RidaAddress(silent.Address(0)), found));
    EXPECT_LT(winhost::GetTickCount(), before); // the wait spanned the wrap
    EXPECT_TRUE(log.Contains("Printer with address '" + silent.Address(0) + "' is not avaialable"));
    EXPECT_TRUE(WaitUntil([&] { return PingsTo(silent) >= 2; }));
    EXPECT_EQ(silent.Stop(), 0);
}

TEST_F(PrinterTableOnTheNetwork, ThePrinterSearchFindsEveryKindOfPrintServer) {
    MonitorNet monitor;
    SimProcess v2, v1, raw;
    ASSERT_TRUE(StartSimulator(v2, {}));
    ASSERT_TRUE(StartSimulator(v1, {"--rida", "1"}));
    ASSERT_TRUE(StartSimulator(raw, {"--raw-port", "9100"}));
    std::set<std::string> ours = {v2.Address(0), v1.Address(0), raw.Address(0)};
    auto allFound = [&] {
        std::list<Printer> available;
        Table().GetAvailablePrinters(available);
        std::set<std::string> found;
        for (const Printer& p : available)
            if (ours.count(p.GetID().ToString()))
                found.insert(p.GetID().ToString());
        return found == ours;
    };
    // A broadcast ping of any other test's monitor holds back ours (its answers went to
    // that monitor): the search is repeated as the port dialog's user would.
    bool found = false;
    for (int search = 0; search < 20 && !found; ++search) {
        Table().PingPrinters(0);
        winhost::Sleep(500);
        found = WaitUntil(allFound, std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(found);
    // Our own broadcast came back to the shared dispatcher: the next search within the
    // interval sends none.
    size_t before = ReceivedFromUs(v2, "ping_v2").size();
    ASSERT_GE(before, 1u);
    EXPECT_EQ(ReceivedFromUs(v2, "ping_v2").back().value("via", ""), "broadcast");
    Table().PingPrinters(30);
    winhost::Sleep(300);
    EXPECT_EQ(ReceivedFromUs(v2, "ping_v2").size(), before);
    for (SimProcess* sim : {&v2, &v1, &raw})
        EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(PrinterTableOnTheNetwork, AnAliveRestoresWhatSetPrinterCleared) {
    MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {"--raw-port", "9100", "--set", R"({"lumo_protocol":"2.1"})"}));
    PrinterID id(sim.Address(0));
    RidaAddress address(sim.Address(0));
    Zorvik::System::Reg key(kPrinters + "\\" + sim.Address(0));
    PmDll::Net::Rida::RidaNet().Ping(address);
    ASSERT_TRUE(WaitUntil(
        [&] { return key.GetDWORD("RawTCPPort", 0) == 9100 && key.GetDWORD("LumoPV2", 0) == 1; }));
    Table().SetPrinter(id, address);
    EXPECT_EQ(key.GetDWORD("RawTCPPort", 1), 0u);
    EXPECT_EQ(key.GetDWORD("LumoPV1", 1), 0u);
    PmDll::Net::Rida::RidaNet().Ping(address);
    // The record's values may reach the registry one after the other: wait for all.
    EXPECT_TRUE(WaitUntil([&] {
        return key.GetDWORD("RawTCPPort", 0) == 9100 && key.GetDWORD("LumoPV1", 0) == 2 &&
               key.GetDWORD("RidaPV1", 0) == 3;
    }));
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
