// The printer record: its text, its protocol predicates, and the pings it sends when it
// has gone quiet, as a silent simulated print server receives them.
#include "SimProcess.h"
#include "foundation/ElapsedTime.h"
#include "printers/Printer.h"
#include "support/RidaTestKit.h"
#include "winhost/clock.h"

#include <gtest/gtest.h>

namespace {

using lumo::printserver::SimProcess;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;

TEST(PrinterRecord, ANewRecordIsAllZeros) {
    Printer p;
    EXPECT_EQ(p.ToString(), "000000000000, 0.0.0.0, , Raw 0, AT:3600, PT:3600 CP(0.0) W(0.0)");
    EXPECT_FALSE(p.IsAvailable());
    EXPECT_EQ(p.GetPingIndex(), 0u);
}

TEST(PrinterRecord, ItsTextShowsWhatIsKnown) {
    Printer p(PrinterID("lumo-a"), RidaAddress("198.18.0.10"), 9100, 0, 2, 1, 3, 0);
    EXPECT_EQ(p.ToString(), "lumo-a, 198.18.0.10, , Raw 9100, AT:3600, PT:3600 CP(2.1) W(3.0)");
    p.SetLastHeard(Zorvik::Threads::NowSeconds());
    EXPECT_LE(p.SecondsSinceAlive(), 1u);
    EXPECT_TRUE(p.IsAvailable());
    EXPECT_TRUE(p.IsRecentlyHeardFrom());
    p.SetLastHeard(Zorvik::Threads::NowSeconds() - 45);
    EXPECT_TRUE(p.IsAvailable());
    EXPECT_FALSE(p.IsRecentlyHeardFrom());
    p.SetLastHeard(Zorvik::Threads::NowSeconds() - 61);
    EXPECT_FALSE(p.IsAvailable());
}

TEST(PrinterRecord, ProtocolVersions) {
    struct Case {
        BYTE lumoMajor, lumoMinor, ridaMajor, ridaMinor;
        bool lumoV1, ridaV1;
    };
    for (const Case& c : {Case{1, 0, 1, 1, true, true}, Case{1, 5, 3, 0, true, false},
                          Case{2, 0, 3, 1, true, false}, Case{2, 1, 3, 0, false, false},
                          Case{3, 0, 1, 0, false, false}, Case{0, 0, 1, 2, false, false}}) {
        Printer p(PrinterID("x"), RidaAddress("x"), 0, 0, c.lumoMajor, c.lumoMinor, c.ridaMajor,
                  c.ridaMinor);
        EXPECT_EQ(p.UsesLumoProtV1(), c.lumoV1) << p.ToString();
        EXPECT_EQ(p.UsesRidaV1(), c.ridaV1) << p.ToString();
    }
}

// The machine ticks at which the simulator received a ping V2 from us (its event times
// are machine milliseconds since its start).
std::vector<long> PingTimes(SimProcess& aSim) {
    std::vector<long> times;
    for (const auto& e : lumo::test::ReceivedFromUs(aSim, "ping_v2"))
        times.push_back(e.value("t", 0L));
    return times;
}

TEST(PrinterPings, TheBackOffOfAWaitingJob) {
    lumo::test::UseTimeScale(20);
    lumo::test::MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(lumo::test::StartSimulator(sim, {"--set", R"({"faults":{"silent":true}})"}));
    Printer p(PrinterID(sim.Address(0)), RidaAddress(sim.Address(0)), 0, 0, 0, 0, 0, 0);
    // Called every 350 ms for 40 s, as a job waiting for its printer does.
    DWORD start = Zorvik::Threads::NowTicks();
    std::vector<DWORD> indexes;
    while (Zorvik::Threads::ElapsedTicks(start) < 40000) {
        DWORD before = p.GetPingIndex();
        p.PingIfNeededEx();
        if (p.GetPingIndex() != before || indexes.empty())
            indexes.push_back(p.GetPingIndex());
        winhost::Sleep(350);
    }
    std::vector<long> t;
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return (t = PingTimes(sim)).size() >= 4; }));
    // At once; then twice a whole second later; then every 16 s or so.
    ASSERT_GE(t.size(), 4u);
    ASSERT_LE(t.size(), 5u);
    // (A busy machine may make a call late, never early: the upper bounds are loose.)
    EXPECT_GE(t[1] - t[0], 1000);
    EXPECT_LT(t[1] - t[0], 6000);
    EXPECT_GE(t[2] - t[1], 1000);
    EXPECT_LT(t[2] - t[1], 6000);
    EXPECT_GE(t[3] - t[2], 16000);
    EXPECT_LT(t[3] - t[2], 24000);
    EXPECT_EQ(indexes, (std::vector<DWORD>{1, 2, 3}));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(PrinterPings, AMinuteWithoutPingStartsTheBackOffOver) {
    lumo::test::UseTimeScale(100);
    lumo::test::MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(lumo::test::StartSimulator(sim, {"--set", R"({"faults":{"silent":true}})"}));
    Printer p(PrinterID(sim.Address(0)), RidaAddress(sim.Address(0)), 0, 0, 0, 0, 0, 0);
    p.PingIfNeededEx();
    winhost::Sleep(1100);
    p.PingIfNeededEx();
    winhost::Sleep(1100);
    p.PingIfNeededEx();
    ASSERT_EQ(p.GetPingIndex(), 3u);
    winhost::Sleep(60000);
    p.PingIfNeededEx();
    EXPECT_EQ(p.GetPingIndex(), 1u);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return PingTimes(sim).size() == 4; }));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(PrinterPings, PingIfNeededSparesPrintersHeardRecentlyOrPingedWithinTheInterval) {
    lumo::test::UseTimeScale(100);
    lumo::test::MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(lumo::test::StartSimulator(sim, {"--set", R"({"faults":{"silent":true}})"}));
    Printer heard(PrinterID("h"), RidaAddress(sim.Address(0)), 0, Zorvik::Threads::NowSeconds(), 0,
                  0, 0, 0);
    heard.PingIfNeeded(0);
    EXPECT_EQ(heard.GetLastPinged(), 0);

    Printer quiet(PrinterID("q"), RidaAddress(sim.Address(0)), 0, 0, 0, 0, 0, 0);
    quiet.PingIfNeeded(10);
    int64_t first = quiet.GetLastPinged();
    EXPECT_NE(first, 0);
    winhost::Sleep(5000);
    quiet.PingIfNeeded(10); // 5 s: within the interval
    EXPECT_EQ(quiet.GetLastPinged(), first);
    winhost::Sleep(6000);
    quiet.PingIfNeeded(10);
    EXPECT_GT(quiet.GetLastPinged(), first);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return PingTimes(sim).size() == 2; }));
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
