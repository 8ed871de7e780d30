// The proxy swapping the monitor while the spooler prints, inside the private network:
// the counting builds of the module (LUMOCNT1.DLL as the spooler's module, LUMOCNT2.DLL the
// newer one an installer swaps in) print every port's documents to a file of its own, and
// simulated print servers make the ports' printers available. 32 threads print numbered
// blocks and 8 more list and open ports while an installer swaps the module; a swap that a
// stalled job holds past the drain's bound; a shutdown and a close that a stalled write
// holds; an installer killed in the middle of its call; and a copy of the module with a
// name lookup still running when it is to be freed.
#include "SimProcess.h"
#include "foundation/Reg.h"
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/HostModule.h"
#include "support/ProxyRig.h"
#include "support/RidaTestKit.h"
#include "support/SpoolerDriver.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/errors.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using lumo::test::SpoolerDriver;
using Zorvik::System::Reg;
using namespace lumo::test::proxy;
using namespace std::chrono_literals;

constexpr int kPrinters = 32;
constexpr int kListers = 8;
constexpr int kBlocks = 16;
constexpr size_t kBlockSize = 4096;
// Every loop of the test ends by its count and by this much real time.
constexpr auto kLongestRun = 120s;

std::string Name(const char* aPrefix, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%02d", aPrefix, n);
    return name;
}

// Block b of job j of printer thread t: its number at the front, then a filler of its own.
std::string Block(int t, int j, int b) {
    char head[32];
    int n = std::snprintf(head, sizeof head, "T%02d J%04d B%02d|", t, j, b);
    std::string block(kBlockSize, static_cast<char>('a' + (t + j + b) % 26));
    block.replace(0, static_cast<size_t>(n), head, static_cast<size_t>(n));
    return block;
}

std::string CountFile(const std::string& aPrinter) {
    return "C:\\Windows\\Temp\\" + aPrinter + ".COUNT";
}

// The spooler's side of one printer: jobs of numbered blocks, one after the other, on the
// handle it opened once; what it was told was printed, and every failure.
class PrinterThread {
public:
    PrinterThread(SpoolerDriver& aSpooler, int anIndex) : mySpooler(aSpooler), myIndex(anIndex) {}

    void Run(const std::atomic<bool>& aStop) {
        HANDLE port = mySpooler.Open(Name("P", myIndex));
        if (!port)
            return Fail("open");
        auto end = std::chrono::steady_clock::now() + kLongestRun;
        for (int job = 0; job < 400 && !aStop && std::chrono::steady_clock::now() < end; ++job) {
            DWORD error = 0;
            if (!mySpooler.StartDoc(port, Name("T", myIndex), static_cast<DWORD>(job), &error))
                return Fail("StartDoc " + std::to_string(job) + ": " + std::to_string(error));
            for (int b = 0; b < kBlocks; ++b) {
                std::string block = Block(myIndex, job, b);
                if (!mySpooler.Write(port, block, &error))
                    return Fail("WritePort " + std::to_string(job) + "/" + std::to_string(b) +
                                ": " + std::to_string(error));
                myPrinted += block;
            }
            if (!mySpooler.EndDoc(port, &error))
                return Fail("EndDoc " + std::to_string(job) + ": " + std::to_string(error));
            ++myJobs;
        }
        if (!mySpooler.ClosePort(port))
            Fail("close");
    }

    int Jobs() const { return myJobs.load(); }
    const std::string& Printed() const { return myPrinted; }
    const std::string& Failure() const { return myFailure; }
    int Index() const { return myIndex; }

private:
    void Fail(const std::string& aWhat) { myFailure = aWhat; }

    SpoolerDriver& mySpooler;
    int myIndex;
    std::atomic<int> myJobs{0};
    std::string myPrinted;
    std::string myFailure;
};

class ProxyLoad : public testing::Test {
protected:
    explicit ProxyLoad(double aTimeScale = 10)
        : mySpooler(lumo::test::BuildOutput("LUMOCNT1.DLL")) {
        UseMachine("xp-sp2", aTimeScale);
    }

    // The print servers, the ports P00.. (one each printer thread), Q00.. (for the listers)
    // and S (for a stalled job), and the spooler's start.
    void SetUp() override {
        ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
        ASSERT_TRUE(lumo::test::StartSimulator(mySim, {"--count", "4"}));
        std::vector<std::pair<std::string, std::string>> ports;
        for (int i = 0; i < kPrinters; ++i)
            ports.push_back({Name("P", i), mySim.Address(static_cast<size_t>(i % 4))});
        for (int i = 0; i < kListers; ++i)
            ports.push_back({Name("Q", i), mySim.Address(static_cast<size_t>(i % 4))});
        ports.push_back({"S", mySim.Address(0)});
        ImportPorts(ports);
        std::string error;
        ASSERT_TRUE(mySpooler.Load(&error)) << error;
        ASSERT_NE(mySpooler.Start(kPath), nullptr);
    }

    void StartPrinters(int aCount) {
        for (int i = 0; i < aCount; ++i)
            myPrinters.push_back(std::make_unique<PrinterThread>(mySpooler, i));
        for (auto& printer : myPrinters)
            myThreads.emplace_back([this, p = printer.get()] { p->Run(myStop); });
    }

    // Listers: the port list, and ports opened, read and closed, over and over.
    void StartListers() {
        for (int i = 0; i < kListers; ++i)
            myThreads.emplace_back([this, i] {
                auto end = std::chrono::steady_clock::now() + kLongestRun;
                for (int n = 0; n < 100000 && !myStop && std::chrono::steady_clock::now() < end;
                     ++n) {
                    if (i % 2 == 0) {
                        if (mySpooler.PortNames().size() != kPrinters + kListers + 1)
                            ListFailure("the port list");
                        continue;
                    }
                    DWORD error = 0;
                    HANDLE port = mySpooler.Open(Name("Q", i), &error);
                    if (!port) {
                        ListFailure("open " + std::to_string(error));
                        continue;
                    }
                    if (mySpooler.Read(port, &error) || error != ERROR_NOT_SUPPORTED)
                        ListFailure("read " + std::to_string(error));
                    if (!mySpooler.ClosePort(port))
                        ListFailure("close");
                }
            });
    }

    // Until every printer thread has printed that many jobs (false: one failed or the
    // time ran out).
    bool WaitForJobs(int aJobs) {
        return lumo::test::WaitUntil(
            [&] {
                for (auto& printer : myPrinters)
                    if (printer->Jobs() < aJobs && printer->Failure().empty())
                        return false;
                return true;
            },
            60s);
    }

    void StopAndJoin() {
        myStop = true;
        for (std::thread& t : myThreads)
            t.join();
        myThreads.clear();
    }

    // Every printer printed without a failure, and its file holds exactly what it was told
    // was printed: no block lost, none twice, none out of order.
    void ExpectEveryByteOnceInOrder() {
        for (auto& printer : myPrinters) {
            SCOPED_TRACE(Name("T", printer->Index()));
            EXPECT_EQ(printer->Failure(), "");
            std::string file = Contents(CountFile(Name("T", printer->Index())));
            EXPECT_EQ(file.size(), printer->Printed().size());
            EXPECT_TRUE(file == printer->Printed()) << "the printed bytes differ";
        }
        std::lock_guard guard(myListLock);
        EXPECT_EQ(myListFailures, std::vector<std::string>{});
    }

    void ListFailure(const std::string& aWhat) {
        std::lock_guard guard(myListLock);
        if (myListFailures.size() < 10)
            myListFailures.push_back(aWhat);
    }

    void TearDown() override {
        StopAndJoin();
        mySpooler.Shutdown(false);
        mySpooler.Free();
        mySim.Stop();
    }

    lumo::printserver::SimProcess mySim;
    SpoolerDriver mySpooler;
    std::vector<std::unique_ptr<PrinterThread>> myPrinters;
    std::vector<std::thread> myThreads;
    std::atomic<bool> myStop{false};
    std::mutex myListLock;
    std::vector<std::string> myListFailures;
};

// A stalled job: a document started on port S and left open until the test ends it.
class StalledJob {
public:
    explicit StalledJob(SpoolerDriver& aSpooler) : mySpooler(aSpooler) {
        myPort = mySpooler.Open("S");
        DWORD error = 0;
        myStarted = myPort && mySpooler.StartDoc(myPort, "STALLED", 1, &error) &&
                    mySpooler.Write(myPort, "the first page", &error);
    }
    ~StalledJob() { End(); }
    bool Started() const { return myStarted; }
    bool End() {
        if (!myPort)
            return false;
        bool ended = mySpooler.Write(myPort, ", the last page") && mySpooler.EndDoc(myPort);
        mySpooler.ClosePort(myPort);
        myPort = nullptr;
        return ended;
    }

private:
    SpoolerDriver& mySpooler;
    HANDLE myPort = nullptr;
    bool myStarted = false;
};

TEST_F(ProxyLoad, AnUpgradeWhileJobsPrintLosesNoByteAndEveryHandleWorksAfterIt) {
    StartPrinters(kPrinters);
    StartListers();
    ASSERT_TRUE(WaitForJobs(2));
    EXPECT_EQ(Version(), kBuiltVersion);
    EXPECT_EQ(Install(Output("LUMOCNT2.DLL")), "1");
    EXPECT_EQ(Version(), kNewerVersion);
    int jobsAtSwap = 0;
    for (auto& printer : myPrinters)
        jobsAtSwap = std::max(jobsAtSwap, printer->Jobs());
    // Every thread prints on through the handle it opened before the swap.
    ASSERT_TRUE(WaitForJobs(jobsAtSwap + 2));
    StopAndJoin();
    ExpectEveryByteOnceInOrder();
    EXPECT_EQ(ProxySubject(), kWorkingCopy);
    EXPECT_FALSE(Logged("PMProxy::WritePort - Other Error"));
    EXPECT_FALSE(Logged("PMProxy::StartDocPort - Other Error"));
    EXPECT_TRUE(Logged("PMC:T:PMProxy::Install - Loaded "));
}

class ProxyLoadFast : public ProxyLoad {
protected:
    // The drain's bound (a minute of the machine's clock) passes in three seconds.
    ProxyLoadFast() : ProxyLoad(20) {}
};

TEST_F(ProxyLoadFast, AStalledJobHoldsTheSwapOnlyForTheDrainsBoundAndPrintingGoesOn) {
    StalledJob stalled(mySpooler);
    ASSERT_TRUE(stalled.Started());
    StartPrinters(8);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(Install(Output("LUMOCNT2.DLL")), "0");
    EXPECT_TRUE(Logged("PMC:E:PMProxy::Install - Documents or calls still in progress after "
                       "60000 ms, Load not possible"));
    EXPECT_EQ(Version(), kBuiltVersion);
    EXPECT_EQ(ProxySubject(), "");
    int jobsAtFailure = 0;
    for (auto& printer : myPrinters)
        jobsAtFailure = std::max(jobsAtFailure, printer->Jobs());
    ASSERT_TRUE(WaitForJobs(jobsAtFailure + 2)); // printing goes on
    EXPECT_TRUE(stalled.End());
    EXPECT_EQ(Contents(CountFile("STALLED")), "the first page, the last page");
    StopAndJoin();
    ExpectEveryByteOnceInOrder();
    // With the job done, the swap goes through.
    EXPECT_EQ(Install(Output("LUMOCNT2.DLL")), "1");
    EXPECT_EQ(Version(), kNewerVersion);
}

// A write that stalls inside the transport holds a shutdown and a close for the drain's
// bound; each then answers that it did not happen, and does once the write has returned.
TEST_F(ProxyLoadFast, AShutdownThatAStalledWriteHoldsAnswersThatItFailed) {
    HANDLE port = mySpooler.Open("S");
    ASSERT_TRUE(mySpooler.StartDoc(port, "HELD", 1));
    const std::string hold = "C:\\Windows\\Temp\\COUNT.HOLD";
    WriteFile(hold, "");
    std::thread write([&] { mySpooler.Write(port, "held data"); });
    ASSERT_TRUE(lumo::test::WaitUntil([] { return Exists("C:\\Windows\\Temp\\COUNT.HELD"); }));
    EXPECT_EQ(Installer({"shutdown"}).out, "0\n");
    EXPECT_TRUE(Logged("PMC:E:PMProxy::Shutdown - Calls still in progress after 60000 ms, not "
                       "shut down"));
    EXPECT_EQ(Installer({"close"}).out, "0\n");
    EXPECT_EQ(Version(), kBuiltVersion); // nothing was shut down
    std::remove(HostPath(hold).c_str());
    write.join();
    EXPECT_TRUE(mySpooler.EndDoc(port));
    EXPECT_EQ(Contents(CountFile("HELD")), "held data");
    EXPECT_TRUE(mySpooler.ClosePort(port));
    EXPECT_EQ(Installer({"close"}).out, "1\n");
    EXPECT_EQ(Installer({"shutdown"}).out, "1\n");
    EXPECT_EQ(Version(), "0.0.0.0");
}

// An installer that is killed while the proxy works on its call: the swap ends as it would
// have, the answer goes nowhere, and the endpoints serve the next installer.
TEST_F(ProxyLoadFast, AnInstallerKilledInTheMiddleOfItsCallLeavesTheEndpointsServing) {
    StalledJob stalled(mySpooler);
    ASSERT_TRUE(stalled.Started());
    std::string client = lumo::test::BuildOutput("lumo-test-instanceclient");
    std::string module = Output("LUMOCNT2.DLL");
    int pid = lumo::test::StartChild([&] {
        execl(client.c_str(), client.c_str(), "install", module.c_str(), "", nullptr);
        return 127;
    });
    // The proxy has the call and waits for the stalled job.
    ASSERT_TRUE(
        lumo::test::WaitUntil([] { return Logged("PMC:I:PMProxy::Install - Install Pm:"); }, 20s));
    lumo::test::KillChild(pid);
    EXPECT_EQ(lumo::test::WaitChild(pid), lumo::test::kKilledExitCode);
    EXPECT_TRUE(stalled.End());
    EXPECT_TRUE(lumo::test::WaitUntil([] { return Version() == kNewerVersion; }, 30s));
    EXPECT_EQ(Installer({"close"}).out, "1\n");
    EXPECT_EQ(Install(Output("LUMOCNT1.DLL")), "1");
    EXPECT_EQ(Version(), kBuiltVersion);
}

// An upgrade module that has looked the printer of a port up by a name that the name
// service answers only after that many milliseconds: the document's start gave up on the
// lookup after a second and left its thread running.
void LeaveALookupRunning(SpoolerDriver& aSpooler, DWORD aDelay) {
    lumo::test::WriteHostsFile("198.18.255.77 slowprinter # delay=" + std::to_string(aDelay) +
                               "\n");
    ImportPorts({{"Slow", "slowprinter"}});
    ASSERT_EQ(Install(Output("LUMOUPG.DLL")), "1");
    HANDLE slow = aSpooler.Open("Slow");
    DWORD error = 0;
    EXPECT_FALSE(aSpooler.StartDoc(slow, "Slow printer", 1, &error));
    EXPECT_EQ(error, 0x20000200u);
    EXPECT_TRUE(Logged("Lookup of 'slowprinter' did not end within 1000 ms"));
    aSpooler.ClosePort(slow);
}

// Such a copy is freed only once the lookup's thread has ended: freed at once, the thread
// would return into the freed code and crash the spooler.
TEST_F(ProxyLoad, ACopyOfTheModuleIsFreedOnlyOnceItsThreadsHaveEnded) {
    LeaveALookupRunning(mySpooler, 15000);
    EXPECT_EQ(Installer({"shutdown"}).out, "1\n");
    EXPECT_TRUE(Logged("PMC:T:PMProxy::UnloadDll - Pm dll " + kWorkingCopy + " unloaded"));
    EXPECT_FALSE(lumo::test::IsMapped("/ZELMONU.DLL"));
    // Longer than the lookup had left: a thread left in freed code would have crashed
    // this process by now.
    winhost::Sleep(16000);
    EXPECT_FALSE(Exists(kWorkingCopy));
}

// One whose lookup hangs stays loaded rather than be freed under its thread.
TEST_F(ProxyLoad, ACopyWhoseLookupHangsStaysLoadedInsteadOfBeingFreedUnderIt) {
    LeaveALookupRunning(mySpooler, 600000);
    EXPECT_EQ(Installer({"shutdown"}).out, "1\n"); // the monitor is down all the same
    EXPECT_TRUE(Logged("PMC:E:PMProxy::UnloadDll - Threads of " + kWorkingCopy +
                       " still run after 30000 ms, it stays loaded"));
    EXPECT_TRUE(lumo::test::IsMapped("/ZELMONU.DLL"));
    EXPECT_TRUE(Exists(kWorkingCopy)); // not deleted under a loaded module
    EXPECT_EQ(Version(), "0.0.0.0");
}

} // namespace
