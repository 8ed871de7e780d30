// The answer cache: one entry per command (and parameter), served while young enough;
// and the wait for an answer, which ends only at the answer, the time-out or the end of
// the session.
#include "foundation/ElapsedTime.h"
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoCache.h"
#include "support/LogCapture.h"
#include "support/LumoRig.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <gtest/gtest.h>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoAnswerOf;
using lumo::test::LumoBytes;
using lumo::test::LumoRecordOf;
using lumo::test::LumoRig;
using lumo::test::LumoViewOf;
using Zorvik::Threads::NowSeconds;
using Zorvik::Threads::ThreadMonitorLock;

struct LumoCacheTest : testing::Test {
    void Store(const LumoBytes& anAnswer, int64_t aTime, int aPacketIndex = 3) {
        rig.cache.UpdateCmdRsp(LumoViewOf(anAnswer), aPacketIndex, aTime, "12:00:00");
    }
    LumoBytes Get(const LumoBytes& aRequest, DWORD aMaxAge, int* aPacketIndex = nullptr) {
        Zorvik::Buf::Buffer answer;
        int index = -1;
        if (!rig.cache.Get(LumoViewOf(aRequest), aMaxAge, answer, index))
            return {};
        if (aPacketIndex)
            *aPacketIndex = index;
        return LumoBytes(answer.GetData(), answer.GetData() + answer.GetLength());
    }
    LumoRig rig;
};

TEST_F(LumoCacheTest, ServedWhileYoungEnough) {
    LogCapture log(2);
    LumoBytes info = LumoAnswerOf(0xA1A1, 0, 0, {1, 2, 3});
    Store(info, NowSeconds() - 11, 42);
    int index = 0;
    EXPECT_EQ(Get(LumoRecordOf(0xA1A1), 11, &index), info);
    EXPECT_EQ(index, 42);
    Store(info, NowSeconds() - 12);
    EXPECT_TRUE(Get(LumoRecordOf(0xA1A1), 11).empty());
    EXPECT_TRUE(log.Contains("Cache responce to old 12 for a1a1 'PC_GET_PRINTER_INFO'"))
        << log.Dump();
    // Too old is not gone.
    EXPECT_EQ(rig.cache.GetCount(), 1u);
    EXPECT_TRUE(Get(LumoRecordOf(0xA1A2), 11).empty());
    EXPECT_TRUE(log.Contains("No rsp in cache for Cmd a1a2 ''"));
}

TEST_F(LumoCacheTest, OneEntryPerCommandAndParameter) {
    int64_t now = NowSeconds();
    Store(LumoAnswerOf(0xA1A2, 0, 1, {0x10}), now);
    Store(LumoAnswerOf(0xA1A2, 0, 2, {0x20}), now);
    Store(LumoAnswerOf(0xA0A1, 0, 0, {0x30}), now);
    Store(LumoAnswerOf(0xA0A1, 0, 9, {0x31}), now); // replaces: the code alone counts
    EXPECT_EQ(rig.cache.GetCount(), 3u);
    EXPECT_EQ(Get(LumoRecordOf(0xA1A2, {2}), 11), LumoAnswerOf(0xA1A2, 0, 2, {0x20}));
    EXPECT_EQ(Get(LumoRecordOf(0xA0A1), 11), LumoAnswerOf(0xA0A1, 0, 9, {0x31}));

    rig.cache.Remove(0xA1A2); // the first of them only
    EXPECT_TRUE(Get(LumoRecordOf(0xA1A2, {1}), 11).empty());
    EXPECT_FALSE(Get(LumoRecordOf(0xA1A2, {2}), 11).empty());
    rig.cache.Remove(LumoViewOf(LumoRecordOf(0xA1A2, {2})));
    EXPECT_EQ(rig.cache.GetCount(), 1u);
    rig.cache.RemoveAll();
    EXPECT_EQ(rig.cache.GetCount(), 0u);
}

// Get appends at the buffer's length; the caller empties it.
TEST_F(LumoCacheTest, GetAppends) {
    Store(LumoAnswerOf(0xA0A4, 1, 2), NowSeconds());
    Zorvik::Buf::Buffer answer;
    answer.Append("xy", 2);
    int index = 0;
    ASSERT_TRUE(rig.cache.Get(LumoViewOf(LumoRecordOf(0xA0A4)), answer, index));
    LumoBytes got(answer.GetData(), answer.GetData() + answer.GetLength());
    EXPECT_EQ(got, (LumoBytes{'x', 'y', 0xA4, 0xA0, 6, 0, 1, 2}));
}

struct LumoCacheWait : testing::Test {
    LumoCacheWait() {
        lumo::test::UseTimeScale(50);
        rig = std::make_unique<LumoRig>();
    }
    bool Wait(const LumoBytes& aRequest, DWORD aMilliSeconds) {
        ThreadMonitorLock lock(rig->session.Monitor());
        return rig->cache.WaitForCmdRsp(LumoViewOf(aRequest), aMilliSeconds);
    }
    std::unique_ptr<LumoRig> rig;
};

// The printer's condition is signalled for others too (another port of the same
// printer, a second waiter): such a signal is no answer.
TEST_F(LumoCacheWait, OtherSignalsDoNotEndTheWait) {
    rig->SignalLater(500);
    rig->DeliverV2Later(1500, LumoAnswerOf(0xA3A0, 0, 0, {1}));
    EXPECT_TRUE(Wait(LumoRecordOf(0xA3A0), 70000));
    rig->JoinLater();
}

// Answers to other requests, and to the same code with another parameter, neither.
TEST_F(LumoCacheWait, OnlyTheMatchingAnswerEndsIt) {
    rig->DeliverV2Later(300, LumoAnswerOf(0xA3A3, 0, 2));
    rig->DeliverV2Later(600, LumoAnswerOf(0xA2A1, 0, 0));
    rig->DeliverV2Later(900, LumoAnswerOf(0xA3A3, 0, 1));
    EXPECT_TRUE(Wait(LumoRecordOf(0xA3A3, {1}), 70000));
    rig->JoinLater();
}

// A connection error ends the wait at once: the answer that comes after it is not waited
// for.
TEST_F(LumoCacheWait, AConnectionErrorEndsIt) {
    std::thread failing([this] {
        winhost::Sleep(300);
        ThreadMonitorLock lock(rig->session.Monitor());
        rig->session.SetConnectionError(true);
    });
    rig->DeliverV2Later(3000, LumoAnswerOf(0xA3A0, 0, 0));
    EXPECT_FALSE(Wait(LumoRecordOf(0xA3A0), 70000));
    failing.join();
    rig->JoinLater();
}

TEST_F(LumoCacheWait, TimeOut) {
    LogCapture log(2);
    EXPECT_FALSE(Wait(LumoRecordOf(0xA3A0), 800));
    EXPECT_TRUE(log.Contains("Timeout for a3a0 'PC_GET_JOB_INFO'")) << log.Dump();
    // An answer that is there already needs no wait, also with none left.
    rig->DeliverV2(LumoAnswerOf(0xA3A0, 0, 0));
    EXPECT_TRUE(Wait(LumoRecordOf(0xA3A0), 0));
}

} // namespace
