// The Lumo port as the language monitor uses it: its states and errors, answers read in
// parts, writes that must hold whole records, one print session a printer (a second open
// refused, a second port's job after the first), and a printer that lives while any port
// uses it.
#include "foundation/ElapsedTime.h"
#include "lumo/LumoPort.h"
#include "lumo/LumoPrinterMgr.h"
#include "printers/Printer.h"
#include "printers/PrinterMgr.h"
#include "support/LogCapture.h"
#include "support/LumoJobDriver.h"
#include "support/LumoSimRig.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoJobDriver;
using lumo::test::LumoSimRig;
using PmDll::Net::Lumo::LumoPort;
using PmDll::Net::Lumo::LumoPrinter;
using PmDll::Net::Lumo::LumoPrinterMgr;
using Bytes = LumoJobDriver::Bytes;
using Json = LumoSimRig::Json;

constexpr DWORD kNotAvailable = 0x20000200;
constexpr DWORD kAlreadyConnected = 0x20000201;

// --- without a network: the port's own states ---

struct LumoPortStates : testing::Test {
    LumoPortStates() {
        lumo::test::InitPrinterTable("LumoPort");
        PmDll::Pm::PrinterMgr::Instance().UpdatePrinter(id, PmDll::Net::Rida::RidaAddress(kAddress),
                                                        0, 2, 1, 3, 0);
        EXPECT_TRUE(PmDll::Pm::PrinterMgr::Instance().GetAvailablePrinter(id, printer));
    }
    bool StartDoc(LumoPort& aPort) { return aPort.StartDoc(printer, "Office", 1, 1, nullptr); }
    static bool Write(LumoPort& aPort, const Bytes& theBytes, DWORD* aWritten = nullptr) {
        DWORD written = 99;
        bool ok = aPort.Write(theBytes.data(), static_cast<DWORD>(theBytes.size()), written);
        if (aWritten)
            *aWritten = written;
        return ok;
    }

    static constexpr const char* kAddress = "198.18.0.77";
    PmDll::Pm::PrinterID id{kAddress};
    PmDll::Pm::Printer printer;
    LogCapture log{2};
};

TEST_F(LumoPortStates, WritesAndReadsNeedAStartedDocument) {
    LumoPort port;
    DWORD written = 99;
    EXPECT_FALSE(Write(port, LumoJobDriver::Record(0xA1A1), &written));
    EXPECT_EQ(GetLastError(), kNotAvailable);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(log.Contains(":E:LumoPort::Write - Port not started")) << log.Dump();
    BYTE buffer[8];
    DWORD read = 99;
    EXPECT_FALSE(port.Read(buffer, sizeof buffer, read));
    EXPECT_EQ(GetLastError(), kNotAvailable);
    bool fromDispatcher = true;
    EXPECT_FALSE(port.GetPrinterDataFrom(1035, false, fromDispatcher));
    EXPECT_FALSE(fromDispatcher);
    EXPECT_EQ(GetLastError(), kNotAvailable);
    EXPECT_TRUE(log.Contains("!myLumoPrinter"));

    ASSERT_TRUE(StartDoc(port));
    EXPECT_TRUE(log.Contains("StartDoc on printer 198.18.0.77 is ok"));
    EXPECT_FALSE(StartDoc(port));
    EXPECT_EQ(GetLastError(), kAlreadyConnected);
    EXPECT_TRUE(log.Contains(":E:LumoPort::StartDoc - Port not opened 198.18.0.77"));
    EXPECT_FALSE(port.GetPrinterDataFrom(0x40D, false, fromDispatcher));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(log.Contains("theControlId 0x40d"));
    EXPECT_TRUE(log.Contains(":E:LumoPort::GetPrinterDataFrom - Unknown code 0x40d"));
    // Closing a session that is not open only says so.
    EXPECT_TRUE(port.GetPrinterDataFrom(1036, false, fromDispatcher));
    EXPECT_TRUE(log.Contains("Port not startedPrinting"));
    EXPECT_TRUE(port.EndDoc());
    EXPECT_FALSE(Write(port, LumoJobDriver::Record(0xA1A1)));
}

// An answer of 12 bytes read with a buffer of 8: 8, then 4, then nothing, each read true.
TEST_F(LumoPortStates, AnAnswerIsReadInParts) {
    LumoPort port;
    ASSERT_TRUE(StartDoc(port));
    Bytes cached = LumoJobDriver::Record(0xA2A1, {0, 0, 1, 2, 3, 4, 5, 6});
    LumoPrinterMgr::Instance().SetReceivedResponse(cached.data(), static_cast<DWORD>(cached.size()),
                                                   id, 5);
    ASSERT_TRUE(Write(port, LumoJobDriver::Record(0xA2A1)));
    BYTE buffer[8];
    Bytes read;
    for (DWORD expected : {8u, 4u, 0u}) {
        DWORD n = 99;
        ASSERT_TRUE(port.Read(buffer, sizeof buffer, n));
        EXPECT_EQ(n, expected);
        read.insert(read.end(), buffer, buffer + n);
    }
    EXPECT_EQ(read, cached);
}

// Two ports of one printer share it: it lives until the last of them lets it go.
TEST_F(LumoPortStates, ThePrinterLivesWhileAPortUsesIt) {
    auto first = std::make_unique<LumoPort>();
    LumoPort second;
    ASSERT_TRUE(StartDoc(*first));
    ASSERT_TRUE(StartDoc(second));
    EXPECT_TRUE(log.Contains("LumoPrinter for printer 198.18.0.77 already created"));
    EXPECT_EQ(first->GetPrinter(), second.GetPrinter());
    EXPECT_EQ(LumoPrinterMgr::Instance().GetCount(), 1u);
    first->Close();
    first.reset();
    EXPECT_EQ(LumoPrinterMgr::Instance().GetCount(), 1u);
    // The second port still works on its printer: print data without a session is
    // answered as the printer is not reserved.
    ASSERT_TRUE(Write(second, LumoJobDriver::Record(0xC080, {1, 2, 3})));
    BYTE answer[16];
    DWORD n = 0;
    ASSERT_TRUE(second.Read(answer, sizeof answer, n));
    EXPECT_EQ(Bytes(answer, answer + n), (Bytes{0x80, 0xC0, 6, 0, 0xC8, 0}));
    second.Close();
    EXPECT_EQ(LumoPrinterMgr::Instance().GetCount(), 0u);
}

// --- against a simulated print server ---

struct LumoPortSessions : testing::Test {
    LumoPortSessions() { lumo::test::UseTimeScale(20); }

    // The simulator's events of a kind, in order.
    std::vector<Json> Events(const std::string& aKind) {
        std::vector<Json> found;
        for (const Json& e : rig.Sim().Events())
            if (e.value("ev", "") == aKind)
                found.push_back(e);
        return found;
    }

    LumoSimRig rig;
};

// A write holds whole records: a length field beyond the bytes written, below the
// header, or bytes that are no records at all (a raw job sent to this port) fail the
// write with nothing of it sent; several whole records are each handled.
TEST_F(LumoPortSessions, AWriteHoldsWholeRecords) {
    ASSERT_TRUE(rig.Start({}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.OpenReserved());
    const std::string raw = "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n";
    const struct {
        const char* name;
        Bytes bytes;
    } refused[] = {
        {"length beyond the bytes", {0x80, 0xC0, 0x10, 0x00, 1, 2, 3, 4}},
        {"length below the header", {0x80, 0xC0, 0x02, 0x00, 1, 2, 3, 4}},
        {"a whole record and part of one", {0x80, 0xC0, 5, 0, 9, 0x80, 0xC0, 8, 0, 1}},
        {"fewer bytes than a header", {0x80, 0xC0}},
        {"a raw job", Bytes(raw.begin(), raw.end())},
        {"a raw job of the printer language", {0x1B, 'E', 0x1B, '&', 'l', '1', 'O'}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        DWORD written = 99;
        EXPECT_FALSE(port->Write(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), written));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(port->GetState(), LumoPort::kSessionOpen);
    }
    // Two records in one write: both go to the printer, every byte counted as written.
    Bytes two = LumoJobDriver::Record(0xC080, {1, 2, 3});
    Bytes second = LumoJobDriver::Record(0xC080, {4, 5, 6, 7});
    two.insert(two.end(), second.begin(), second.end());
    DWORD written = 0;
    ASSERT_TRUE(port->Write(two.data(), static_cast<DWORD>(two.size()), written));
    EXPECT_EQ(written, two.size());
    ASSERT_EQ(monitor.Release(), 0);
    size_t position = 0;
    ASSERT_TRUE(monitor.Close());
    Json job = rig.NextJob(&position);
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job.value("records", 0), 2);
    EXPECT_EQ(job.value("payload_bytes", 0), 7);
    EXPECT_EQ(job.value("stray_bytes", -1), 0) << job.dump();
}

// One session at a time: a second open of the same port is refused and the first goes
// on; the session's printer stays the one connection's.
TEST_F(LumoPortSessions, ASecondOpenOnALiveSessionIsRefused) {
    ASSERT_TRUE(rig.Start({}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.Open());
    DWORD error = 0;
    EXPECT_FALSE(monitor.Open(&error));
    EXPECT_EQ(error, kAlreadyConnected);
    // Below the port, the printer refuses a second session of the same owner too.
    EXPECT_FALSE(port->GetPrinter()->StartPrintJob(false, port.get()));
    EXPECT_EQ(GetLastError(), kAlreadyConnected);
    ASSERT_EQ(monitor.Reserve(), 0);
    LumoJobDriver::Job job;
    job.records = 200;
    LumoJobDriver::Result printed = monitor.Print(job);
    ASSERT_TRUE(printed.ok) << printed.why;
    ASSERT_EQ(monitor.Release(), 0);
    size_t position = 0;
    ASSERT_TRUE(monitor.Close());
    Json ended = rig.NextJob(&position);
    ASSERT_FALSE(ended.is_null());
    EXPECT_EQ(ended.value("records", 0), 200);
    EXPECT_EQ(ended.value("payload_crc32", ""), printed.payloadCrc32);
    EXPECT_EQ(Events("session_open").size(), 1u);
}

// Two ports of one printer printing at once: the second port's job waits for the first
// to end and follows it on a session of its own; meanwhile its requests that need the
// printer reserved are refused, its status queries answered.
TEST_F(LumoPortSessions, TwoPortsOfOnePrinterPrintOneAfterTheOther) {
    LogCapture log(2);
    ASSERT_TRUE(rig.Start({}));
    auto first = rig.StartedPort();
    auto second = rig.StartedPort();
    ASSERT_TRUE(first && second);
    LumoJobDriver firstMonitor(*first), secondMonitor(*second);
    ASSERT_TRUE(firstMonitor.OpenReserved());
    LumoJobDriver::Answer refused = secondMonitor.Request(LumoJobDriver::Record(0xC080, {1, 2}));
    ASSERT_TRUE(refused.ok);
    EXPECT_EQ(refused.bytes, (Bytes{0x80, 0xC0, 6, 0, 0xC8, 0}));
    LumoJobDriver::Answer info = secondMonitor.Request(LumoJobDriver::Record(0xA1A1));
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.bytes.size(), 16u);

    LumoJobDriver::Job firstJob, secondJob;
    firstJob.records = secondJob.records = 300;
    secondJob.seed = 1;
    LumoJobDriver::Result secondResult;
    std::thread secondPort([&] { secondResult = secondMonitor.PrintSession(secondJob); });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return log.Contains("busy (printing), waiting"); }));
    LumoJobDriver::Result firstResult = firstMonitor.Print(firstJob);
    EXPECT_EQ(firstMonitor.Release(), 0);
    EXPECT_TRUE(firstMonitor.Close());
    secondPort.join();
    ASSERT_TRUE(firstResult.ok) << firstResult.why;
    ASSERT_TRUE(secondResult.ok) << secondResult.why;

    size_t position = 0;
    std::vector<Json> jobs = {rig.NextJob(&position), rig.NextJob(&position)};
    ASSERT_FALSE(jobs[1].is_null());
    EXPECT_EQ(jobs[0].value("payload_crc32", ""), firstResult.payloadCrc32);
    EXPECT_EQ(jobs[1].value("payload_crc32", ""), secondResult.payloadCrc32);
    EXPECT_NE(jobs[0].value("sid", 0), jobs[1].value("sid", 0));
    for (const Json& job : jobs) {
        EXPECT_EQ(job.value("records", 0), 300);
        EXPECT_EQ(job.value("unreserved_messages", -1), 0);
        EXPECT_EQ(job.value("stray_bytes", -1), 0);
    }
    // The second session opened after the first had ended.
    std::vector<Json> events = rig.Sim().Events();
    size_t firstEnd = 0, secondOpen = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        std::string ev = events[i].value("ev", "");
        if (ev == "job" && !firstEnd)
            firstEnd = i;
        if (ev == "session_open" && events[i].value("sid", 0) == jobs[1].value("sid", 0))
            secondOpen = i;
    }
    EXPECT_LT(firstEnd, secondOpen);
}

// A document ended while its session is still open ends the session too, with the end of
// the job: its reader does not read on for a port that no longer prints.
TEST_F(LumoPortSessions, EndDocEndsAnOpenSession) {
    ASSERT_TRUE(rig.Start({}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port);
    ASSERT_TRUE(monitor.OpenReserved());
    LumoJobDriver::Job job;
    job.records = 20;
    ASSERT_TRUE(monitor.Print(job).ok);
    size_t position = 0;
    EXPECT_TRUE(port->EndDoc());
    EXPECT_EQ(port->GetPrinter()->GetSessionState(), LumoPrinter::SessionState::Idle);
    Json ended = rig.NextJob(&position);
    ASSERT_FALSE(ended.is_null());
    EXPECT_EQ(ended.value("end", ""), "eoj");
    EXPECT_EQ(ended.value("records", 0), 20);
    EXPECT_FALSE(rig.Sim()
                     .WaitFor([](const Json& e) { return e.value("ev", "") == "session_close"; },
                              std::chrono::seconds(10))
                     .is_null());
}

} // namespace
