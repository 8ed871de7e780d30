#include "foundation/ElapsedTime.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <gtest/gtest.h>

using namespace Zorvik::Threads;

TEST(ElapsedTime, AStartInTheFutureReadsAsNothingElapsed) {
    DWORD now = NowTicks();
    EXPECT_EQ(ElapsedTicks(now + 100000), 0u);
    EXPECT_EQ(RemainingTicks(now + 100000, 500), 500u);
    // A time-out long gone never goes below zero.
    EXPECT_EQ(RemainingTicks(now - 100000, 500), 0u);
    EXPECT_GE(ElapsedSeconds(NowSeconds() - 5), 5);
}

// Ten seconds of machine time from just before the 32-bit tick count wraps to after it.
TEST(ElapsedTime, TimeGoesOnAcrossTheWrapOfTheTickCount) {
    lumo::test::UseTickCountWrappingIn(100, 30000);
    ASSERT_TRUE(lumo::test::SleepUntilTicksBeforeWrap(2000));
    ULONGLONG start64 = winhost::GetTickCount64();
    DWORD start = static_cast<DWORD>(start64);
    ASSERT_GT(start, 0xFFFFFFFFu - 30000); // the wrap lies ahead
    winhost::Sleep(10000);
    ULONGLONG before = winhost::GetTickCount64() - start64;
    DWORD elapsed = ElapsedTicks(start);
    DWORD remaining = RemainingTicks(start, 60000);
    ULONGLONG after = winhost::GetTickCount64() - start64;
    ASSERT_LT(NowTicks(), start); // it wrapped meanwhile
    EXPECT_GE(elapsed, before);
    EXPECT_LE(elapsed, after);
    EXPECT_GE(remaining, 60000 - after);
    EXPECT_LE(remaining, 60000 - before);
}
