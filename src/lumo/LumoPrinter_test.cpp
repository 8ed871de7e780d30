// The printer session against a simulated print server: the watchdogs of a session (a
// ping after 15 s of silence, the end after 52 s without contact, the end after 90 s
// without the language monitor), a RIDA V1 job whose printer has nothing to say, a jam
// and its recovery reaching the language monitor, a reset mid-job, and no lock held over
// a connect.
#include "foundation/Log.h"
#include "lumo/LumoPort.h"
#include "lumo/LumoPrinter.h"
#include "lumo/LumoPrinterMgr.h"
#include "lumo/LumoStatusReport.h"
#include "printers/Printer.h"
#include "printers/PrinterMgr.h"
#include "support/LogCapture.h"
#include "support/LumoJobDriver.h"
#include "support/LumoSimRig.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoJobDriver;
using lumo::test::LumoSimRig;
using PmDll::Net::Lumo::LumoPort;
using PmDll::Net::Lumo::LumoPrinter;
using PmDll::Net::Lumo::LumoPrinterMgr;
using PmDll::Net::Lumo::LumoStatusReport;
using Bytes = LumoJobDriver::Bytes;
using Json = LumoSimRig::Json;
using State = LumoPrinter::SessionState;

const Bytes kBasicStatus = LumoJobDriver::Record(0xE0A0);

// The machine's clock runs 20 times as fast: the watchdogs' minutes pass in seconds.
struct LumoPrinterSession : testing::Test {
    LumoPrinterSession() { lumo::test::UseTimeScale(20); }

    size_t Count(const std::string& anEvent, const std::string& aMessage = "") {
        size_t n = 0;
        for (const Json& e : rig.Sim().Events())
            n += e.value("ev", "") == anEvent &&
                 (aMessage.empty() || e.value("msg", "") == aMessage);
        return n;
    }

    LogCapture log{2};
    LumoSimRig rig;
};

// More than 15 s without a word from the print server: the next request pings it, and
// its alive answer keeps the session going; so do the next pings, far beyond 52 s.
TEST_F(LumoPrinterSession, PingsKeepAQuietSessionAlive) {
    ASSERT_TRUE(rig.StartWith({{"push", {{"codes", Json::array()}, {"interval_ms", 0}}}},
                              {"--log", "all"}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.OpenReserved());
    for (int i = 0; i < 8; ++i) {
        // Contact is counted in whole seconds: 17 s of quiet are more than 15 at least.
        winhost::Sleep(17000);
        ASSERT_TRUE(monitor.Request(kBasicStatus).ok) << i << log.Dump();
    }
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return Count("session_rx", "print_ping") >= 8; }));
    EXPECT_FALSE(log.Contains("Network connection timout"));
    EXPECT_TRUE(monitor.Close());
}

// A print server that falls silent for good: at 52 s without contact the session ends,
// and the request fails.
TEST_F(LumoPrinterSession, ASilentPrintServerEndsTheSessionAt52Seconds) {
    ASSERT_TRUE(rig.StartWith({{"push", {{"codes", Json::array()}, {"interval_ms", 0}}}}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.OpenReserved());
    rig.Ok({{"cmd", "set"}, {"config", {{"faults", {{"session_silent", true}}}}}});
    for (int i = 0; i < 4; ++i) {
        winhost::Sleep(10000);
        ASSERT_TRUE(monitor.Request(kBasicStatus).ok) << i;
    }
    winhost::Sleep(20000); // 60 s without contact
    LumoJobDriver::Answer late = monitor.Request(kBasicStatus);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, LumoPrinter::kPrinterNotAvailable);
    EXPECT_TRUE(log.Contains("s without contact")) << log.Dump();
    EXPECT_TRUE(log.Contains(":E:LumoPrinter::Command - No network connection"));
    // The failed write ended the session; the connection is gone.
    EXPECT_EQ(port->GetState(), LumoPort::kNotStarted);
    EXPECT_EQ(port->GetPrinter()->GetSessionState(), State::Idle);
    EXPECT_FALSE(rig.Sim()
                     .WaitFor([](const Json& e) { return e.value("ev", "") == "session_close"; })
                     .is_null());
    // Cancelled before its reader was asked to stop, the connection let the reader end at
    // once: no wait for it ran out.
    EXPECT_FALSE(log.Contains("Thread::DeleteWhenStoped - Timeout"));
}

// A language monitor that sends nothing for more than 90 s while the print server goes
// on pushing its status: the reader ends the session, the next request fails.
TEST_F(LumoPrinterSession, ASilentLanguageMonitorEndsTheSessionAfter90Seconds) {
    ASSERT_TRUE(rig.StartWith({{"push", {{"interval_ms", 5000}}}}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.OpenReserved());
    std::shared_ptr<LumoPrinter> printer = port->GetPrinter();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return log.Contains("Language Monitor timeout"); },
                                      std::chrono::seconds(30)));
    EXPECT_EQ(printer->GetSessionState(), State::Broken);
    EXPECT_TRUE(log.Contains("LumoPrinter::IsLMAccessTimeout time 9"));
    EXPECT_FALSE(monitor.Request(kBasicStatus).ok);
    EXPECT_EQ(printer->GetSessionState(), State::Idle);
}

// A print server of RIDA V1 has no ping. Its job goes on past 52 s although its printer
// has nothing to say: after 15 s of silence it is asked for its status, which it answers.
TEST_F(LumoPrinterSession, AV1JobWhosePrinterHasNothingToSayGoesOn) {
    // A large buffer whose free size moves: after the first record the flow control
    // knows the room, and asks no more.
    ASSERT_TRUE(rig.StartWith(
        {{"rida", 1},
         {"push", {{"codes", Json::array()}, {"interval_ms", 0}}},
         {"buffer", {{"v1_bytes", 64 << 20}, {"v1_field", "free"}, {"bytes_per_s", 1}}}},
        {"--log", "all"}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.OpenReserved());
    LumoJobDriver::Job job;
    job.records = 1;
    for (int i = 0; i < 14; ++i) {
        job.seed = i;
        LumoJobDriver::Result printed = monitor.Print(job);
        ASSERT_TRUE(printed.ok) << i << " " << printed.why << log.Dump();
        winhost::Sleep(5000);
    }
    EXPECT_FALSE(log.Contains("Network connection timout"));
    EXPECT_TRUE(monitor.Close());
}

// A jam mid-job: the printer's error reaches the language monitor in the answers while
// it lasts; cleared, the job goes on and ends whole. Both RIDA versions.
TEST_F(LumoPrinterSession, AJamReachesTheLanguageMonitorAndTheJobGoesOn) {
    Zorvik::Util::Log::Instance().SetLevels(1, 0);
    for (int rida : {2, 1}) {
        SCOPED_TRACE("RIDA " + std::to_string(rida));
        LumoSimRig server;
        ASSERT_TRUE(
            server.StartWith({{"rida", rida}, {"buffer", {{"blocks", 8}, {"blocks_per_s", 400}}}}));
        auto port = server.StartedPort();
        ASSERT_TRUE(port);
        LumoJobDriver monitor(*port);
        ASSERT_TRUE(monitor.OpenReserved());
        LumoJobDriver::Job job;
        job.records = 2000;
        job.statusEvery = 100;
        int jammedRounds = 0;
        bool jammed = false, cleared = false;
        job.onRound = [&](int aSent) {
            if (!jammed && aSent >= 500) {
                jammed = true;
                server.Ok({{"cmd", "error"}, {"error", "jam"}});
            } else if (jammed && !cleared && ++jammedRounds > 50) {
                cleared = true;
                server.Ok({{"cmd", "clear_error"}});
            }
        };
        size_t position = 0;
        LumoJobDriver::Result result = monitor.Print(job);
        ASSERT_TRUE(result.ok) << result.why;
        // The jam's code (0x8A), whatever the busy bits 0x0C beside it.
        ASSERT_FALSE(result.errors.empty());
        for (uint8_t error : result.errors)
            EXPECT_EQ(error | 0x0C, 0x8E) << static_cast<int>(error);
        EXPECT_TRUE(result.recovered);
        EXPECT_EQ(monitor.Release(), 0);
        EXPECT_TRUE(monitor.Close());
        Json ended = server.NextJob(&position);
        ASSERT_FALSE(ended.is_null());
        EXPECT_EQ(ended.value("records", 0), 2000);
        EXPECT_EQ(ended.value("payload_crc32", ""), result.payloadCrc32);
        EXPECT_EQ(ended.value("room_waits", -1), 0);
    }
}

// The print server resets the connection mid-job: the write that finds out fails, the
// session ends at once (no broken session is left behind), the printer counts as failed,
// and the next document prints again.
TEST_F(LumoPrinterSession, AResetMidJobEndsTheSession) {
    Zorvik::Util::Log::Instance().SetLevels(1, 0);
    ASSERT_TRUE(rig.StartWith({{"faults", {{"tcp", "reset"}, {"tcp_after", 100000}}}}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.OpenReserved());
    LumoJobDriver::Job job;
    job.records = 2000;
    LumoJobDriver::Result broken = monitor.Print(job);
    ASSERT_FALSE(broken.ok);
    EXPECT_LT(broken.sent, 2000);
    EXPECT_EQ(port->GetState(), LumoPort::kNotStarted);
    EXPECT_EQ(port->GetPrinter()->GetSessionState(), State::Idle);
    EXPECT_TRUE(monitor.Close()); // only logs: the port is no longer started
    EXPECT_TRUE(log.Contains("Port not startedPrinting"));
    rig.Ok({{"cmd", "clear_faults"}});
    PmDll::Pm::Printer record;
    ASSERT_TRUE(rig.Record(record)); // pinged again: it answers
    ASSERT_TRUE(port->StartDoc(record, "Printer", 2, 1, nullptr));
    LumoJobDriver::Result printed = monitor.PrintSession(job);
    ASSERT_TRUE(printed.ok) << printed.why;
    EXPECT_TRUE(port->EndDoc());
}

// No lock is held over a connect: while a printer's session is being opened to a print
// server that does not answer, the answers by datagram still reach it and every other
// printer.
TEST(LumoPrinterLocks, AnswersGetInWhileASessionIsBeingOpened) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    lumo::test::SocketLibrary sockets;
    lumo::test::InitPrinterTable("LumoLocks");
    PmDll::Pm::PrinterMgr& printers = PmDll::Pm::PrinterMgr::Instance();
    // Nobody has this address: the connect waits for the neighbour lookup to give up.
    PmDll::Pm::PrinterID away("198.18.254.253"), other("198.18.254.252");
    for (const PmDll::Pm::PrinterID& id : {away, other})
        printers.UpdatePrinter(id, PmDll::Net::Rida::RidaAddress(id.ToString()), 0, 2, 1, 3, 0);
    LumoPrinterMgr& table = LumoPrinterMgr::Instance();
    std::shared_ptr<LumoPrinter> opening = table.CreateLumoPrinter(away);
    std::shared_ptr<LumoPrinter> idle = table.CreateLumoPrinter(other);
    int owner = 0;
    std::atomic<bool> opened{true};
    std::thread connect([&] { opened = opening->StartPrintJob(false, &owner); });
    ASSERT_TRUE(
        lumo::test::WaitUntil([&] { return opening->GetSessionState() == State::Opening; }));
    Bytes answer = LumoJobDriver::Record(0xA2A1, {0, 0});
    for (const PmDll::Pm::PrinterID& id : {away, other})
        table.SetReceivedResponse(answer.data(), static_cast<DWORD>(answer.size()), id, 3);
    LumoStatusReport reports[2];
    opening->Report(reports[0]);
    idle->Report(reports[1]);
    bool stillOpening = opening->GetSessionState() == State::Opening;
    connect.join();
    EXPECT_TRUE(stillOpening) << "the connect ended before the answers got in";
    EXPECT_FALSE(opened);
    for (const LumoStatusReport& report : reports) {
        ASSERT_EQ(report.entries.size(), 1u) << report.identity;
        EXPECT_EQ(report.entries[0].code, 0xA2A1);
    }
    EXPECT_EQ(reports[0].session, "opening");
    EXPECT_EQ(opening->GetSessionState(), State::Idle);
    table.DeleteLumoPrinter(opening);
    table.DeleteLumoPrinter(idle);
}

} // namespace
