#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "foundation/ThreadMonitorLock.h"
#include "support/LogCapture.h"
#include "support/MonitorProbe.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/faults.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace Zorvik::Threads;
using lumo::test::FreeForOthers;

namespace {

class ThreadConditionTest : public testing::Test {
protected:
    ThreadConditionTest() {
        // Machine time 10 times faster: the waits' time-outs pass in real milliseconds.
        lumo::test::UseTimeScale(10);
    }

    ThreadMonitor myMonitor;
    ThreadCondition myCondition{myMonitor};
};

} // namespace

TEST_F(ThreadConditionTest, AWaitWithoutSignalTimesOutWithTheMonitorHeld) {
    ThreadMonitorLock lock(myMonitor);
    DWORD before = winhost::GetTickCount();
    EXPECT_FALSE(myCondition.Wait(350));
    EXPECT_GE(winhost::GetTickCount() - before, 345u);
    EXPECT_FALSE(FreeForOthers(myMonitor));
}

TEST_F(ThreadConditionTest, ASignalBeforeTheWaitIsLost) {
    ThreadMonitorLock lock(myMonitor);
    myCondition.Signal();
    EXPECT_FALSE(myCondition.Wait(350));
    EXPECT_FALSE(FreeForOthers(myMonitor));
}

TEST_F(ThreadConditionTest, ASignalEndsTheWaitOnceTheSignallerLetsGoOfTheMonitor) {
    std::atomic<bool> signallerDone{false};
    ThreadMonitorLock lock(myMonitor);
    std::thread signaller([&] {
        ThreadMonitorLock held(myMonitor); // taken once the waiter has let go of it
        myCondition.Signal();
        // The waiter cannot return while the monitor is held here.
        winhost::Sleep(200);
        signallerDone = true;
    });
    EXPECT_TRUE(myCondition.Wait(INFINITE));
    EXPECT_TRUE(signallerDone.load());
    EXPECT_FALSE(FreeForOthers(myMonitor));
    signaller.join();
    // The signal was taken: the next wait needs a new one.
    EXPECT_FALSE(myCondition.Wait(50));
}

TEST_F(ThreadConditionTest, ASignalWhoseMonitorStaysHeldPastTheTimeOutDoesNotCount) {
    std::atomic<bool> signallerDone{false};
    std::atomic<bool> signallerReady{false};
    ThreadMonitorLock lock(myMonitor);
    std::thread signaller([&] {
        signallerReady = true;
        ThreadMonitorLock held(myMonitor);
        myCondition.Signal();
        winhost::Sleep(5000);
        signallerDone = true;
    });
    while (!signallerReady)
        std::this_thread::yield();
    // Event and monitor are taken together or not at all: the set event alone is no
    // success, and the wait returns only once it holds the monitor again.
    EXPECT_FALSE(myCondition.Wait(2000));
    EXPECT_TRUE(signallerDone.load());
    EXPECT_FALSE(FreeForOthers(myMonitor));
    signaller.join();
}

TEST_F(ThreadConditionTest, AProducerAndAConsumerHandOverEveryItem) {
    int items = 0;    // guarded by the monitor
    int consumed = 0; // guarded by the monitor
    constexpr int kItems = 300;
    std::thread consumer([&] {
        ThreadMonitorLock lock(myMonitor);
        while (consumed < kItems) {
            if (items == 0) {
                myCondition.Wait(20);
                continue;
            }
            --items;
            ++consumed;
        }
    });
    for (int i = 0; i < kItems; ++i) {
        ThreadMonitorLock lock(myMonitor);
        ++items;
        myCondition.Signal();
    }
    consumer.join();
    EXPECT_EQ(consumed, kItems);
    EXPECT_EQ(items, 0);
}

TEST(ThreadCondition, AConditionWithoutItsEventLogsItAndNeverWaits) {
    lumo::test::LogCapture log(2);
    ThreadMonitor monitor;
    winhost::faults::Arm("sync.create", 1);
    ThreadCondition named(monitor, "Global\\5D2E91C4_PipeS1_ReadTc");
    EXPECT_TRUE(log.Contains(
        "PMC:E:ThreadCondition::CreateEvent- Unhandled error Global\\5D2E91C4_PipeS1_ReadTc"))
        << log.Dump();

    winhost::faults::Arm("sync.create", 1);
    ThreadCondition failed(monitor);
    EXPECT_EQ(log.Count("ThreadCondition::CreateEvent- Unhandled error"), 2u);
    ThreadMonitorLock lock(monitor);
    failed.Signal();
    EXPECT_FALSE(failed.Wait(INFINITE));
    EXPECT_FALSE(FreeForOthers(monitor));
}
