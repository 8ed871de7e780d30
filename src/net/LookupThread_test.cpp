// Name lookups bounded in time, and bounded in number while a name service hangs.
#include "net/LookupThread.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

using Zorvik::Net::IPAddress;
using Zorvik::Net::LookupThread;

namespace {

class LookupThreadTest : public testing::Test {
protected:
    void SetUp() override {
        lumo::test::UseTimeScale(20);
        lumo::test::WriteHostsFile("198.18.0.30 quick\n"
                                   "198.18.0.31 slow # delay=3000\n"
                                   "198.18.0.32 hung # delay=10000\n");
    }
    // Abandoned lookups end before the test does: a thread still running at exit would
    // meet the process's statics going away.
    void TearDown() override {
        for (int i = 0; i < 200 && LookupThread::RunningLookups() > 0; ++i)
            winhost::Sleep(100);
        EXPECT_EQ(LookupThread::RunningLookups(), 0);
    }
    // Machine milliseconds that a lookup of the name took, and its result.
    ULONGLONG TimedLookup(const char* aName, IPAddress& aResult) {
        ULONGLONG start = winhost::GetTickCount64();
        LookupThread::Lookup(aResult, aName, 1000);
        return winhost::GetTickCount64() - start;
    }
    lumo::test::SocketLibrary myLibrary;
};

TEST_F(LookupThreadTest, ANameAndDottedTextResolve) {
    IPAddress a("1.1.1.1:1");
    EXPECT_LT(TimedLookup("quick", a), 1000u);
    EXPECT_EQ(a.ToString(), "198.18.0.30:0");
    TimedLookup("10.9.8.7", a);
    EXPECT_EQ(a.ToString(), "10.9.8.7:0");
    EXPECT_EQ(LookupThread::RunningLookups(), 0);
}

TEST_F(LookupThreadTest, AThreeSecondNameServiceGivesNoAddressAfterOneSecond) {
    IPAddress a("1.1.1.1:1");
    ULONGLONG took = TimedLookup("slow", a);
    EXPECT_EQ(a.ToString(), "0.0.0.0:0");
    EXPECT_GE(took, 1000u);
    // The caller has its answer while the lookup still waits for the name service: it gave
    // up without the address. (How soon after the second it returns is no matter for a
    // test: on a busy machine under a sanitizer it may be several seconds of machine time.)
    // The abandoned lookup ends on its own later and frees its place; what it wrote went
    // into the state it shares with its caller, never into the caller's result.
    EXPECT_EQ(LookupThread::RunningLookups(), 1);
    for (int i = 0; i < 100 && LookupThread::RunningLookups() > 0; ++i)
        winhost::Sleep(100);
    EXPECT_EQ(LookupThread::RunningLookups(), 0);
    EXPECT_EQ(a.ToString(), "0.0.0.0:0");
    // The place is free again.
    EXPECT_LT(TimedLookup("quick", a), 1000u);
    EXPECT_EQ(a.ToString(), "198.18.0.30:0");
}

// "hung" answers after 10 s: long after its callers gave up.
TEST_F(LookupThreadTest, AHungNameServiceLeavesAtMostAHandfulOfLookupsBehind) {
    lumo::test::LogCapture capture(2);
    IPAddress a;
    for (int i = 0; i < LookupThread::kMaxLookups; ++i) {
        EXPECT_GE(TimedLookup("hung", a), 1000u);
        EXPECT_EQ(a.ToString(), "0.0.0.0:0");
    }
    EXPECT_EQ(LookupThread::RunningLookups(), LookupThread::kMaxLookups);
    // Refused at once, and answered as a failed lookup, for any name.
    EXPECT_LT(TimedLookup("quick", a), 1000u);
    EXPECT_EQ(a.ToString(), "0.0.0.0:0");
    EXPECT_TRUE(capture.Contains("4 lookups still running, 'quick' not looked up"))
        << capture.Dump();
    EXPECT_EQ(LookupThread::RunningLookups(), LookupThread::kMaxLookups);
}

} // namespace
