#include "foundation/ElapsedTime.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <gtest/gtest.h>

using namespace Zorvik::Threads;

TEST(ElapsedTime, ATimeOutLongGoneNeverGoesBelowZero) {
    DWORD now = NowTicks();
    EXPECT_EQ(RemainingTicks(now - 100000, 500), 0u);
    EXPECT_GE(ElapsedTicks(now - 100000), 100000u);
    EXPECT_GE(ElapsedSeconds(NowSeconds() - 5), 5);
}

// A start of 0 (a request never made, a printer never pinged) on a machine whose tick count
// has passed half its range (24.8 days up) is long ago: a poll that waits for it is due.
TEST(ElapsedTime, AStartOfZeroIsLongAgoOnACountPastHalfItsRange) {
    lumo::test::UseTickCountWrappingIn(1, 0x60000000);
    DWORD now = NowTicks();
    ASSERT_GT(now, 0x80000000u);
    EXPECT_GE(ElapsedTicks(0), now);
    EXPECT_EQ(RemainingTicks(0, 3000), 0u);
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
