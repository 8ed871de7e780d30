#include "foundation/ThreadMonitor.h"
#include "foundation/ThreadMonitorLock.h"
#include "support/ChildProcess.h"
#include "support/MonitorProbe.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/lasterror.h"
#include "winhost/sync.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Zorvik::Threads;
using lumo::test::FreeForOthers;

TEST(ThreadMonitor, IsRecursiveAndCountsAnAbandonedLockAsTaken) {
    ThreadMonitor monitor;
    EXPECT_TRUE(monitor.Lock());
    EXPECT_TRUE(monitor.Lock(0));
    EXPECT_FALSE(FreeForOthers(monitor));
    EXPECT_TRUE(monitor.Unlock());
    EXPECT_FALSE(FreeForOthers(monitor));
    EXPECT_TRUE(monitor.Unlock());
    EXPECT_FALSE(monitor.Unlock());
    EXPECT_TRUE(FreeForOthers(monitor));

    // A thread that ends while it holds the monitor leaves it to the next one.
    std::thread([&] { monitor.Lock(); }).join();
    EXPECT_TRUE(monitor.Lock(0));
    EXPECT_TRUE(monitor.Unlock());

    ThreadMonitor owned(true);
    EXPECT_FALSE(FreeForOthers(owned));
    EXPECT_TRUE(owned.Unlock());
    EXPECT_TRUE(FreeForOthers(owned));
}

TEST(ThreadMonitorLock, HoldsTheMonitorForItsScopeOrUntilReleasedEarly) {
    ThreadMonitor monitor;
    {
        ThreadMonitorLock lock(monitor);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_FALSE(FreeForOthers(monitor));
        {
            ThreadMonitorLock again(monitor);
            EXPECT_TRUE(again.IsLocked());
        }
        EXPECT_FALSE(FreeForOthers(monitor));
        lock.Unlock();
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_TRUE(FreeForOthers(monitor));
        lock.Unlock(); // a second release gives back nothing it does not hold
        monitor.Lock();
    }
    // The early release did not release the monitor's later owner at the scope's end.
    EXPECT_FALSE(FreeForOthers(monitor));
    monitor.Unlock();
}

TEST(ThreadMonitor, ANamedMonitorIsOneLockForEveryProcess) {
    ThreadMonitor named(false, "Global\\5D2E91C4_PipeTm");
    ASSERT_TRUE(named.Lock(0));
    int child = lumo::test::RunChild([] {
        ThreadMonitor same(false, "Global\\5D2E91C4_PipeTm");
        return same.Lock(0) ? 1 : 0;
    });
    EXPECT_EQ(child, 0);
    EXPECT_TRUE(named.Unlock());
}

TEST(ThreadMonitor, AMonitorWhoseMutexCouldNotBeMadeNeverLocks) {
    winhost::faults::Arm("sync.create", 1);
    ThreadMonitor named(false, "Global\\5D2E91C4_PipeTm");
    EXPECT_EQ(named.GetHandle(), nullptr);
    EXPECT_FALSE(named.Lock(0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ThreadMonitorLock lock(named);
    EXPECT_FALSE(lock.IsLocked());
}
