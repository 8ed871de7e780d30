// The flow control's figures: V2 free blocks from the print server's free and received
// counts with the blocks still on their way, V1 room from the reported receive buffer
// size, and when it asks the print server for fresh status.
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoNicBufStatus.h"
#include "support/LogCapture.h"
#include "support/LumoRig.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoAnswerOf;
using lumo::test::LumoBytes;
using lumo::test::LumoRig;
using lumo::test::ScriptedLumoConnection;
using Kind = ScriptedLumoConnection::Kind;
using Zorvik::Threads::ThreadMonitorLock;

// A basic status answer, long form, with the free blocks and the received count.
LumoBytes BasicStatus(uint8_t aFree, uint8_t aReceived) {
    return LumoAnswerOf(0xE0A0, 0, 0, {0, aFree, 0, 0, aReceived, 0});
}

// Steps: "U s r" an answer with s free blocks and received count r; "B n" n blocks sent;
// "= f" the free blocks are f now; "R" a new job.
void RunSteps(LumoRig& aRig, const char* theSteps) {
    std::istringstream steps(theSteps);
    std::string step;
    ThreadMonitorLock lock(aRig.session.Monitor());
    aRig.nic.Reset();
    while (steps >> step) {
        int a = 0, b = 0;
        if (step == "U") {
            steps >> a >> b;
            aRig.nic.UpdateBlocks(static_cast<BYTE>(a), static_cast<BYTE>(b));
        } else if (step == "B") {
            steps >> a;
            for (int i = 0; i < a; ++i)
                aRig.nic.SentBuffer();
        } else if (step == "R") {
            aRig.nic.Reset();
        } else if (step == "=") {
            steps >> a;
            ASSERT_EQ(aRig.nic.GetFreeBlocks(), a) << "before step " << steps.tellg();
        }
    }
}

TEST(LumoNicBufStatus, FreeBlocksFromThePrintServersCounts) {
    struct Case {
        const char* name;
        const char* steps;
        bool implausible;
    } cases[] = {
        {"the first answer sets the scale", "= 0 U 16 200 = 16", false},
        {"blocks on their way", "U 16 200 B 5 = 11 U 13 203 = 11 U 16 205 = 16", false},
        {"the counts wrap", "U 4 254 B 4 = 0 U 2 0 = 0 U 4 2 = 4 B 1 = 3 U 4 3 = 4", false},
        {"more on their way than free", "U 4 0 B 4 = 0 U 0 0 = 0 U 1 3 = 0 U 4 4 = 4", false},
        {"more received than sent", "U 8 10 B 1 U 8 15 = 8 B 1 = 7 U 7 16 = 7", true},
        {"the count went back", "U 8 10 B 2 U 6 9 = 6", true},
        {"one of two arrived", "U 8 10 B 2 = 6 U 6 11 = 5", false},
        {"a new job starts over", "U 8 10 B 2 R U 16 100 = 16", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(2);
        LumoRig rig;
        // No status answer comes: SentBuffer does not wait for one.
        rig.connection.Script([](const ScriptedLumoConnection::Sent&) { return false; });
        RunSteps(rig, c.steps);
        EXPECT_EQ(log.Contains("Invalid new NicBufStatus"), c.implausible) << log.Dump();
    }
}

TEST(LumoNicBufStatus, ImplausibleAnswerIsLogged) {
    LogCapture log(2);
    LumoRig rig;
    rig.connection.Script([](const ScriptedLumoConnection::Sent&) { return false; });
    RunSteps(rig, "U 8 10 B 1 U 5 13");
    EXPECT_TRUE(
        log.Contains("Invalid new NicBufStatus 5, = NicStatus 5 - (NicRecieved 13 - myNic 11)"))
        << log.Dump();
}

// A V1 print server that reports its room: once a report differs from the first, the
// room is the last one less what was sent after its request went out.
TEST(LumoNicBufStatus, RoomOfAV1PrintServer) {
    LogCapture log(2);
    LumoRig rig(true);
    std::vector<DWORD> answers;
    rig.connection.Script([&](const ScriptedLumoConnection::Sent& aSent) {
        if (aSent.kind == Kind::RequestV1 && !answers.empty()) {
            rig.nic.UpdateRecieveSize(answers.front(), true, false);
            answers.erase(answers.begin());
        }
        return true;
    });
    ThreadMonitorLock lock(rig.session.Monitor());
    rig.nic.Reset();
    EXPECT_FALSE(rig.nic.CanAcceptMoreData());
    rig.nic.UpdateRecieveSize(131072, false, true); // the reservation: the whole buffer
    EXPECT_FALSE(rig.nic.CanAcceptMoreData());
    answers = {100000};
    rig.nic.SendStatusRequestV1(0);
    EXPECT_TRUE(log.Contains("myNicBufferSize 131072 -> 100000, Sent 0 ")) << log.Dump();
    rig.nic.SentBufferSize(34467);
    EXPECT_TRUE(rig.nic.CanAcceptMoreData());
    EXPECT_TRUE(log.Contains("Available 65533 (SentSize 34467, NicSize 100000)")) << log.Dump();
    EXPECT_EQ(rig.connection.Count(Kind::RequestV1), 1u);
    // The room no longer holds a record: it asks at once, and counts from that request.
    answers = {70000};
    rig.nic.SentBufferSize(2);
    EXPECT_TRUE(log.Contains("Sent buffer size 34469, NicBuf 100000"));
    EXPECT_EQ(rig.connection.Count(Kind::RequestV1), 2u);
    EXPECT_TRUE(rig.nic.CanAcceptMoreData());
    EXPECT_EQ(rig.nic.GetRoom(), 70000u);
    answers = {69000};
    rig.nic.SentBufferSize(5000);
    EXPECT_EQ(rig.connection.Count(Kind::RequestV1), 3u);
    EXPECT_EQ(rig.nic.GetRoom(), 69000u);
}

// A V1 print server that reports its buffer's size, the same whatever it holds: the size
// alone tells nothing of the room. Its busy bits do: clear, it has room for a message of
// the largest size. A job goes on for as long as the print server takes data, and never
// counts on more room than that.
TEST(LumoNicBufStatus, CapacityOfAV1PrintServer) {
    LumoRig rig(true);
    bool busy = false;
    rig.connection.Script([&](const ScriptedLumoConnection::Sent& aSent) {
        if (aSent.kind == Kind::RequestV1)
            rig.nic.UpdateRecieveSize(131072, true, busy);
        return true;
    });
    ThreadMonitorLock lock(rig.session.Monitor());
    rig.nic.Reset();
    rig.nic.UpdateRecieveSize(131072, false, true);
    EXPECT_FALSE(rig.nic.CanAcceptMoreData());
    for (int record = 0; record < 20; ++record) {
        rig.nic.SendStatusRequestV1(0);
        ASSERT_TRUE(rig.nic.CanAcceptMoreData()) << record;
        EXPECT_EQ(rig.nic.GetRoom(), 65535u);
        rig.nic.SentBufferSize(60000);
    }
    busy = true;
    rig.nic.SendStatusRequestV1(0);
    EXPECT_FALSE(rig.nic.CanAcceptMoreData());
    EXPECT_EQ(rig.nic.GetRoom(), 0u);
}

// An answer comes in after everything sent before its request: a request that went out
// before a record is answered with a room that does not count that record yet.
TEST(LumoNicBufStatus, AnswersTakeTheMarksOfTheirRequests) {
    LumoRig rig(true);
    ThreadMonitorLock lock(rig.session.Monitor());
    rig.nic.Reset();
    rig.nic.UpdateRecieveSize(131072, false, true);
    rig.nic.UpdateRecieveSize(200000, false, true); // differs: the room
    rig.nic.SendStatusRequestV1(0);                 // mark 0
    rig.nic.SentBufferSize(10000);
    rig.nic.SendStatusRequestV1(0); // mark 10000
    rig.nic.SentBufferSize(10000);
    rig.nic.UpdateRecieveSize(150000, true, false); // the first request's answer
    EXPECT_EQ(rig.nic.GetRoom(), 130000u);
    rig.nic.UpdateRecieveSize(150000, true, false); // the second's
    EXPECT_EQ(rig.nic.GetRoom(), 140000u);
    // One nobody asked for counts from the last mark.
    rig.nic.UpdateRecieveSize(150000, true, false);
    EXPECT_EQ(rig.nic.GetRoom(), 140000u);
    // An answer without its field still answered its request.
    rig.nic.SendStatusRequestV1(0); // mark 20000
    rig.nic.SendStatusRequestV1(0); // mark 20000
    rig.nic.SentBufferSize(5000);
    rig.nic.LostRecieveSize();
    rig.nic.UpdateRecieveSize(100000, true, false);
    EXPECT_EQ(rig.nic.GetRoom(), 95000u);
}

struct LumoNicBufStatusTimed : testing::Test {
    LumoNicBufStatusTimed() {
        lumo::test::UseTimeScale(20);
        rig = std::make_unique<LumoRig>();
        rig->StartPrinting();
    }
    std::unique_ptr<LumoRig> rig;
};

// The poll is a basic status request on the print session (never print data).
TEST_F(LumoNicBufStatusTimed, SentBufferAsksAndWaitsForFreshStatus) {
    rig->connection.Script([this](const ScriptedLumoConnection::Sent& aSent) {
        if (aSent.kind == Kind::RequestV2)
            rig->DeliverV2Later(300, BasicStatus(9, 1));
        return true;
    });
    ThreadMonitorLock lock(rig->session.Monitor());
    rig->nic.UpdateBlocks(3, 0);
    rig->nic.SentBuffer();
    // It returned with the answer to its request, not before.
    EXPECT_EQ(rig->nic.GetFreeBlocks(), 9);
    auto sent = rig->connection.All();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Kind::RequestV2);
    EXPECT_EQ(sent[0].bytes, (LumoBytes{0xA0, 0xE0, 0x04, 0x00}));
    lock.Unlock();
    rig->JoinLater();
}

TEST_F(LumoNicBufStatusTimed, SentBufferWithNoFreeBlock) {
    rig->connection.Script([](const ScriptedLumoConnection::Sent&) { return false; });
    ThreadMonitorLock lock(rig->session.Monitor());
    rig->nic.SentBuffer();
    EXPECT_EQ(rig->nic.GetFreeBlocks(), 0);
    EXPECT_EQ(rig->connection.Count(Kind::RequestV2), 1u);
}

// Without room, a V1 print server is asked as well, on its own session framing.
TEST_F(LumoNicBufStatusTimed, NoRoomOnAV1PrintServerAsks) {
    rig = std::make_unique<LumoRig>(true);
    rig->StartPrinting();
    ThreadMonitorLock lock(rig->session.Monitor());
    EXPECT_FALSE(rig->nic.CheckRoom());
    EXPECT_FALSE(rig->nic.CheckRoom());
    auto sent = rig->connection.All();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Kind::RequestV1);
    EXPECT_EQ(sent[0].bytes, (LumoBytes{0xA0, 0xE0, 0x04, 0x00}));
    rig->nic.UpdateRecieveSize(131072, true, false);
    EXPECT_TRUE(rig->nic.CheckRoom());
    EXPECT_EQ(rig->connection.All().size(), 1u);
}

// The first poll of a job goes out whatever the tick count stands at: on a machine up
// for more than 24.9 days the count is beyond half its range, where a request at tick 0
// would lie ahead of it and never be due.
TEST(LumoNicBufStatus, TheFirstPollGoesOutWhateverTheTickCount) {
    lumo::test::UseTickCountWrappingIn(20, 3600000);
    ASSERT_GT(winhost::GetTickCount(), 0x80000000u);
    for (bool v1 : {false, true}) {
        LumoRig rig(v1);
        rig.StartPrinting();
        ThreadMonitorLock lock(rig.session.Monitor());
        if (v1)
            rig.nic.CheckRoom();
        else
            rig.nic.Check();
        EXPECT_EQ(rig.connection.Count(v1 ? Kind::RequestV1 : Kind::RequestV2), 1u) << v1;
    }
}

// While no block is free: a poll a second, then after three every three seconds; an
// answer allows the next poll after 50 ms, a free block starts the count over.
TEST_F(LumoNicBufStatusTimed, PollsWhileNoBlockIsFree) {
    ThreadMonitorLock lock(rig->session.Monitor());
    auto polls = [this] { return rig->connection.Count(Kind::RequestV2); };
    EXPECT_EQ(rig->nic.Check(), 0);
    EXPECT_EQ(polls(), 1u);
    rig->nic.Check();
    EXPECT_EQ(polls(), 1u);
    winhost::Sleep(1200);
    rig->nic.Check();
    EXPECT_EQ(polls(), 2u);
    rig->nic.UpdateBlocks(0, 0); // an answer, still nothing free
    winhost::Sleep(200);
    rig->nic.Check();
    EXPECT_EQ(polls(), 3u);
    winhost::Sleep(1200);
    rig->nic.Check(); // three fruitless polls
    EXPECT_EQ(polls(), 3u);
    winhost::Sleep(800);
    rig->nic.Check(); // 2000 ms since the last
    EXPECT_EQ(polls(), 3u);
    winhost::Sleep(1500);
    rig->nic.Check(); // 3500 ms
    EXPECT_EQ(polls(), 4u);
    rig->nic.UpdateBlocks(2, 0);
    EXPECT_EQ(rig->nic.Check(), 2);
    EXPECT_EQ(polls(), 4u);
}

} // namespace
