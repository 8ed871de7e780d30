#include "foundation/ElapsedTime.h"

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
