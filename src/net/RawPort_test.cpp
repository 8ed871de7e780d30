// The raw TCP port against the simulator's raw sink in the private network, with a
// stand-in spooler that records what the port's status thread tells it: the job's bytes
// unchanged, the status while data flows and while it stalls, a cancelled job, a printer
// that resets or refuses, and the cases where the port must not act at all.
#include "SimProcess.h"
#include "net/RawPort.h"
#include "printers/Printer.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"
#include "support/RidaTestKit.h"
#include "support/SpoolerStandIn.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <zlib.h>

using lumo::printserver::SimProcess;
using lumo::test::SpoolerStandIn;
using lumo::test::WaitUntil;
using PmDll::Net::RawPort;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using namespace std::chrono_literals;

namespace {

constexpr DWORD kJob = 7;

std::string Crc32(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    return data;
}

// Whether this process has data waiting in the send queue of a TCP connection to the
// address and port: a write to a printer that takes nothing is under way.
bool SendQueued(const std::string& anAddress, int aPort) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(anAddress.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char remote[32];
    std::snprintf(remote, sizeof remote, "%02X%02X%02X%02X:%04X", d, c, b, a, aPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        char local[64], peer[64];
        unsigned state = 0, sendQueue = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %X %X", local, peer, &state, &sendQueue) ==
                4 &&
            std::string(peer) == remote && sendQueue > 0)
            return true;
    }
    return false;
}

Printer RawPrinter(const std::string& anAddress, WORD aRawPort = 9100) {
    return Printer(PrinterID(anAddress), RidaAddress(anAddress), aRawPort, 0, 2, 1, 3, 0);
}

// A machine whose clock runs twenty times as fast: 45 s of silence pass in about 2.
class RawPortTest : public testing::Test {
protected:
    RawPortTest() { lumo::test::UseTimeScale(20); }

    void SetUp() override {
        mySpooler.AddPrinter("P1", "RAW1");
        SpoolerStandIn::SpoolerJob job;
        job.id = kJob;
        job.printerName = "P1";
        job.status = JOB_STATUS_PRINTING;
        mySpooler.AddJob(job);
        SpoolerStandIn::SpoolerJob next = job;
        next.id = kJob + 1;
        mySpooler.AddJob(next);
    }

    // The simulator with one raw printer on 9100 and these settings.
    void StartPrinter(const std::string& aSettings = "{}") {
        ASSERT_TRUE(lumo::test::StartSimulator(mySim, {"--raw-port", "9100", "--set", aSettings}));
        myAddress = mySim.Address(0);
    }

    SimProcess::Json JobEvent(size_t* aPosition = nullptr) {
        return mySim.WaitFor([](const SimProcess::Json& e) { return e.value("ev", "") == "job"; },
                             30s, aPosition);
    }

    bool Called(const std::string& aCall) {
        auto calls = mySpooler.Calls();
        return std::find(calls.begin(), calls.end(), aCall) != calls.end();
    }
    size_t CountOf(const std::string& aCall) {
        auto calls = mySpooler.Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), aCall));
    }
    bool AwaitCall(const std::string& aCall) {
        return WaitUntil([&] { return Called(aCall); }, 60s);
    }
    bool Write(const std::string& aBytes, DWORD* anError = nullptr) {
        DWORD written = 0;
        bool ok = myPort.Write(reinterpret_cast<const BYTE*>(aBytes.data()),
                               static_cast<DWORD>(aBytes.size()), written);
        if (anError)
            *anError = GetLastError();
        return ok && written == aBytes.size();
    }

    lumo::test::SocketLibrary mySockets;
    SpoolerStandIn mySpooler;
    SimProcess mySim;
    std::string myAddress;
    RawPort myPort;
};

const char* kPrintingStatus = "SetJob 'P1' 7 0 status 0x10 (no text)";
const char* kErrorStatus = "SetJob 'P1' 7 0 status 0x2 (no text)";
const char* kSentToPrinter = "SetJob 'P1' 7 6";
const char* kRestart = "SetJob 'P1' 7 4";
const char* kDelete = "SetJob 'P1' 7 5";

} // namespace

TEST_F(RawPortTest, AJobReachesThePrintersRawPortUnchangedAndIsReportedSent) {
    StartPrinter();
    // Whatever port the printer's RIDA address carries: the raw port is the one.
    Zorvik::Net::IPAddress elsewhere((myAddress + ":4000").c_str());
    Printer printer(PrinterID("raw"), RidaAddress(elsewhere), 9100, 0, 2, 1, 3, 0);
    ASSERT_TRUE(myPort.StartDoc(printer, "P1", kJob, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    std::string data = Pattern(3 * 65536 + 17);
    for (size_t at = 0; at < data.size(); at += 65536)
        ASSERT_TRUE(Write(data.substr(at, 65536)));
    ASSERT_TRUE(myPort.EndDoc());
    SimProcess::Json job = JobEvent();
    EXPECT_EQ(job.value("bytes", 0u), data.size());
    EXPECT_EQ(job.value("crc32", ""), Crc32(data));
    EXPECT_EQ(job.value("end", ""), "closed");
    EXPECT_EQ(job.value("port", 0), 9100);
    // Printing while it went, then cleared and sent to the printer, in that order.
    auto calls = mySpooler.Calls();
    auto printing = std::find(calls.begin(), calls.end(), kPrintingStatus);
    auto sent = std::find(calls.begin(), calls.end(), kSentToPrinter);
    EXPECT_NE(printing, calls.end());
    EXPECT_NE(sent, calls.end());
    EXPECT_LT(printing, sent);
    EXPECT_TRUE(Called("SetPrinter 'P1' 4 0x400"));
    EXPECT_EQ(mySpooler.OpenHandles(), 0u);
}

TEST_F(RawPortTest, ASecondStartDocLeavesTheFirstConnectionAsItWas) {
    StartPrinter();
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    EXPECT_FALSE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob + 1, 1, nullptr));
    EXPECT_EQ(GetLastError(), 0x20000201u);
    ASSERT_TRUE(Write("still the first job"));
    ASSERT_TRUE(myPort.EndDoc());
    EXPECT_EQ(JobEvent().value("bytes", 0), 19);
    EXPECT_TRUE(Called(kSentToPrinter));
    EXPECT_FALSE(Called("SetJob 'P1' 8 6"));
}

TEST_F(RawPortTest, AReadOfASilentPrinterIsTrueWithNothing) {
    StartPrinter();
    BYTE buffer[16];
    DWORD read = 99;
    EXPECT_FALSE(myPort.Read(buffer, sizeof buffer, read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    EXPECT_TRUE(myPort.Read(buffer, sizeof buffer, read));
    EXPECT_EQ(read, 0u);
    myPort.Close();
}

// An address that does not resolve reads as 0.0.0.0, which stands for this computer: the
// port fails as for a printer that cannot be reached, without trying to connect at all.
TEST_F(RawPortTest, AnAddressThatDoesNotResolveIsNeverConnectedTo) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    for (const char* address : {"0.0.0.0", "no-such-printer.invalid"}) {
        lumo::test::LogCapture log(3);
        Printer printer{PrinterID(address), RidaAddress(address), 9100, 0, 2, 1, 3, 0};
        EXPECT_FALSE(myPort.StartDoc(printer, "P1", kJob, 1, nullptr)) << address;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << address;
        EXPECT_TRUE(log.Contains("Could not connect to printer " + std::string(address) +
                                 " on 0.0.0.0:9100"))
            << log.Dump();
        EXPECT_FALSE(log.Contains("Connect to '0.0.0.0")) << log.Dump();
        myPort.Close();
    }
    EXPECT_TRUE(mySpooler.Calls().empty()) << "no job status for a job that never started";
}

TEST_F(RawPortTest, APrinterThatRefusesFailsTheStartWithFileNotFound) {
    StartPrinter(R"({"faults":{"tcp":"refuse"}})");
    EXPECT_FALSE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DWORD error = 0;
    EXPECT_FALSE(Write("x", &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// After a failed send the job is told once to start again; the rest of this attempt
// fails at once, and its end is not reported as printed.
TEST_F(RawPortTest, APrinterThatResetsMidJobRestartsTheJobOnce) {
    StartPrinter(R"({"faults":{"tcp":"reset","tcp_after":100000}})");
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    std::string block = Pattern(65536);
    DWORD error = 0;
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i)
        failed = !Write(block, &error);
    ASSERT_TRUE(failed) << "the reset never reached the sender";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_WRITE_FAULT));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Write(block, &error));
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_WRITE_FAULT));
    }
    EXPECT_TRUE(myPort.EndDoc());
    EXPECT_EQ(CountOf(kRestart), 1u);
    EXPECT_FALSE(Called(kSentToPrinter));
    EXPECT_EQ(JobEvent().value("end", ""), "aborted");
}

// The sends went into the socket's buffers before the printer reset: the job did not reach
// the printer whole, and is restarted rather than reported sent.
TEST_F(RawPortTest, APrinterThatResetsBeforeItClosesInOrderHasTheJobRestarted) {
    StartPrinter(R"({"faults":{"tcp":"reset","tcp_after":1000}})");
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    ASSERT_TRUE(Write(Pattern(200000))) << "taken by the socket's buffers";
    EXPECT_TRUE(myPort.EndDoc());
    EXPECT_EQ(CountOf(kRestart), 1u);
    EXPECT_FALSE(Called(kSentToPrinter));
    EXPECT_EQ(JobEvent().value("end", ""), "aborted");
}

TEST_F(RawPortTest, AJobCancelledDuringALongSendEndsItsConnectionWithoutARestart) {
    StartPrinter(R"({"buffer":{"paused":true}})");
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    // A printer that takes nothing: the send blocks once the socket's buffers are full.
    std::string data = Pattern(64 * 1024 * 1024);
    auto writing = std::async(std::launch::async, [&] {
        DWORD error = 0;
        bool ok = Write(data, &error);
        return std::make_pair(ok, error);
    });
    ASSERT_TRUE(AwaitCall(kPrintingStatus));
    ASSERT_TRUE(WaitUntil([&] { return SendQueued(myAddress, 9100); }, 60s));
    mySpooler.UpdateJob("P1", kJob, [](SpoolerStandIn::SpoolerJob& job) {
        job.status |= JOB_STATUS_DELETING;
        job.hasStatusText = true;
        job.statusText = "Deleting"; // a text hides no cancellation
    });
    ASSERT_EQ(writing.wait_for(120s), std::future_status::ready);
    auto [ok, error] = writing.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_TRUE(Called(kDelete));
    EXPECT_FALSE(Called(kRestart));
    EXPECT_FALSE(Write("more", &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(myPort.EndDoc());
    EXPECT_FALSE(Called(kSentToPrinter));
}

// The job's end waits for the printer to take the rest; a cancel meanwhile makes it a job
// that was not sent whole.
TEST_F(RawPortTest, AJobCancelledWhileItsEndWaitsForThePrinterIsNotReportedSent) {
    StartPrinter(R"({"buffer":{"paused":true}})");
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    ASSERT_TRUE(Write("the whole job, taken by the socket at once"));
    auto ending = std::async(std::launch::async, [&] { return myPort.EndDoc(); });
    ASSERT_TRUE(WaitUntil([&] { return SendQueued(myAddress, 9100); }, 60s));
    mySpooler.UpdateJob("P1", kJob,
                        [](SpoolerStandIn::SpoolerJob& job) { job.status |= JOB_STATUS_DELETING; });
    ASSERT_EQ(ending.wait_for(120s), std::future_status::ready);
    EXPECT_TRUE(ending.get());
    EXPECT_TRUE(Called(kDelete));
    EXPECT_FALSE(Called(kSentToPrinter));
}

// A printer that stops reading for more than 45 s shows the job in error and the printer
// as needing the user; the write that goes through at last shows printing again.
TEST_F(RawPortTest, AStalledPrinterShowsErrorUntilTheNextWriteGoesThrough) {
    StartPrinter(R"({"buffer":{"paused":true}})");
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    std::string data = Pattern(64 * 1024 * 1024);
    auto writing = std::async(std::launch::async, [&] { return Write(data); });
    ASSERT_TRUE(AwaitCall(kErrorStatus));
    EXPECT_TRUE(Called("SetPrinter 'P1' 4 0x100000"));
    size_t printingBefore = CountOf(kPrintingStatus);
    ASSERT_TRUE(mySim.Command({{"cmd", "set"}, {"config", {{"buffer", {{"paused", false}}}}}})
                    .value("ok", false));
    ASSERT_EQ(writing.wait_for(120s), std::future_status::ready);
    EXPECT_TRUE(writing.get());
    ASSERT_TRUE(WaitUntil([&] { return CountOf(kPrintingStatus) > printingBefore; }, 60s));
    ASSERT_TRUE(myPort.EndDoc());
    EXPECT_TRUE(Called(kSentToPrinter));
    EXPECT_EQ(JobEvent().value("bytes", 0u), 64u * 1024 * 1024);
}

TEST_F(RawPortTest, ClosingAnOpenJobClearsItsStatusAndDoesNotReportItSent) {
    StartPrinter();
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    ASSERT_TRUE(Write("half a job"));
    myPort.Close();
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(Called(kSentToPrinter));
    auto calls = mySpooler.Calls();
    EXPECT_EQ(calls.back(), "ClosePrinter 'P1'");
    EXPECT_TRUE(Called("SetJob 'P1' 7 0 status 0x0 (no text)"));
    DWORD error = 0;
    EXPECT_FALSE(Write("x", &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RawPortTest, AControlRequestIsSentOnlyWhileAJobIsConnected) {
    StartPrinter();
    lumo::test::InitPrinterTable();
    lumo::test::MonitorNet monitor;
    bool fromDispatcher = false;
    EXPECT_FALSE(myPort.GetPrinterDataFrom(1035, false, fromDispatcher));
    EXPECT_TRUE(lumo::test::ReceivedFromUs(mySim, "device_req").empty());
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    uint64_t mark = monitor.Dispatchers().DeviceResponseMark();
    EXPECT_TRUE(myPort.GetPrinterDataFrom(1035, false, fromDispatcher));
    EXPECT_TRUE(fromDispatcher);
    BYTE answer[256] = {};
    EXPECT_GT(monitor.Dispatchers().GetDeviceResponse(answer, sizeof answer, mark), 0u);
    myPort.Close();
}

// The status thread of a job may be inside a spooler call when the job ends. The port
// waits for it: what it does then (here: it finds the job cancelled) concerns that job
// alone, never the next job on the port.
TEST_F(RawPortTest, TheStatusThreadOfAnEndedJobNeverReachesTheNextJob) {
    StartPrinter();
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false;
    // Held in the first look at the job after the status is set to printing (which ends
    // with the printer's status).
    auto hold = [&] {
        std::unique_lock guard(lock);
        inside = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    };
    mySpooler.AfterNext("SetPrinter", [&] {
        mySpooler.AfterNext("SetPrinter", [&] { mySpooler.AfterNext("GetJob", hold); });
    });
    ASSERT_TRUE(myPort.StartDoc(RawPrinter(myAddress), "P1", kJob, 1, nullptr));
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 60s, [&] { return inside; }));
    }
    mySpooler.UpdateJob("P1", kJob,
                        [](SpoolerStandIn::SpoolerJob& job) { job.status |= JOB_STATUS_DELETING; });
    std::atomic<bool> mayWrite{false};
    auto nextJob = std::async(std::launch::async, [&] {
        myPort.EndDoc();
        if (!myPort.StartDoc(RawPrinter(myAddress), "P1", kJob + 1, 1, nullptr))
            return false;
        while (!mayWrite)
            std::this_thread::sleep_for(1ms);
        bool written = Write("the next job");
        return myPort.EndDoc() && written;
    });
    // Long enough for a port that gave up waiting to be well into the next job.
    std::this_thread::sleep_for(500ms);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(AwaitCall(kDelete)) << testing::PrintToString(mySpooler.Calls());
    mayWrite = true;
    ASSERT_EQ(nextJob.wait_for(120s), std::future_status::ready);
    EXPECT_TRUE(nextJob.get());
    EXPECT_TRUE(Called("SetJob 'P1' 8 6"));
}
