// Long print jobs through the request handler against small models of a print server's
// receive buffer: the language monitor asks for basic status, sends as much print data as
// the answer allows, and asks again; the print server takes the data in, prints it out
// at its own pace and reports as its protocol version does. Every job must end, and the
// flow control must never promise more room than the print server has.
#include "foundation/Log.h"
#include "support/LogCapture.h"
#include "support/LumoRig.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoAnswerOf;
using lumo::test::LumoBytes;
using lumo::test::LumoPacketOf;
using lumo::test::LumoRecordOf;
using lumo::test::LumoRig;
using lumo::test::ScriptedLumoConnection;
using Kind = ScriptedLumoConnection::Kind;
using Sent = ScriptedLumoConnection::Sent;

constexpr int kJobBlocks = 10000;
// Rounds of the language monitor in a row without print data sent: the job is stuck.
constexpr int kStuckRounds = 2000;

// A RIDA V2 print server: a buffer of N blocks. Written blocks travel the connection
// first and enter the buffer as it has room; the printer takes blocks out. A status
// request is answered with the free blocks and the count of blocks received modulo 256,
// counted from where the server's count happened to stand.
class BlockServer {
public:
    BlockServer(int aBlocks, std::mt19937& aRandom)
        : myBlocks(aBlocks), myRandom(aRandom), myReceived(static_cast<uint8_t>(aRandom())) {}

    void Written() {
        ++myOnTheirWay;
        Check();
    }
    // Time passes: some blocks reach the buffer, some are printed.
    void Step() {
        int arrive = std::min({myOnTheirWay, myBlocks - myHeld, Pick(0, 4)});
        myOnTheirWay -= arrive;
        myHeld += arrive;
        myReceived = static_cast<uint8_t>(myReceived + arrive);
        int printed = std::min(myHeld, Pick(0, 3));
        myHeld -= printed;
        myPrinted += printed;
    }
    LumoBytes Answer() const {
        return LumoAnswerOf(0xE0A0, 0, 0,
                            {0, static_cast<uint8_t>(myBlocks - myHeld), 0, 0, myReceived, 0});
    }
    int MostInUse() const { return myMostInUse; }

private:
    int Pick(int aLow, int aHigh) {
        return std::uniform_int_distribution<int>(aLow, aHigh)(myRandom);
    }
    void Check() { myMostInUse = std::max(myMostInUse, myHeld + myOnTheirWay); }

    int myBlocks;
    std::mt19937& myRandom;
    uint8_t myReceived;
    int myHeld = 0;
    int myOnTheirWay = 0;
    int myPrinted = 0;
    int myMostInUse = 0;
};

// The machine's time runs fast: the language monitor's pauses and the flow control's
// poll intervals pass quickly.
struct LumoNicBufStatusJob : testing::Test {
    LumoNicBufStatusJob() { lumo::test::UseTimeScale(1000); }
};

struct LumoNicBufStatusJobV2 : LumoNicBufStatusJob, testing::WithParamInterface<int> {};

const LumoBytes kBasicStatus = LumoRecordOf(0xE0A0);

TEST_P(LumoNicBufStatusJobV2, LongJobMovesOn) {
    int blocks = GetParam();
    LogCapture errors(1);
    std::mt19937 random(7919u * static_cast<unsigned>(blocks));
    BlockServer server(blocks, random);
    LumoRig rig;
    rig.connection.SetRecording(false);
    rig.connection.Script([&](const Sent& aSent) {
        if (aSent.kind == Kind::PrintV2)
            server.Written();
        else if (aSent.kind == Kind::RequestV2)
            rig.DeliverV2(server.Answer());
        return true;
    });
    rig.StartPrinting();
    LumoBytes data = LumoRecordOf(0xC080, {1, 2, 3, 4});
    int sent = 0;
    for (int stuck = 0; sent < kJobBlocks && stuck < kStuckRounds;) {
        server.Step();
        LumoRig::Result status = rig.Command(kBasicStatus);
        ASSERT_TRUE(status.ok);
        ASSERT_EQ(status.answer.size(), 12u);
        int free = status.answer[7];
        if (free == 0) {
            ++stuck;
            winhost::Sleep(60); // the language monitor asks again a little later
            continue;
        }
        stuck = 0;
        for (int i = 0; i < free && sent < kJobBlocks; ++i, ++sent)
            ASSERT_TRUE(rig.Command(data).ok);
    }
    EXPECT_EQ(sent, kJobBlocks);
    EXPECT_LE(server.MostInUse(), blocks);
    EXPECT_EQ(errors.Count("Invalid new NicBufStatus"), 0u) << errors.Dump();
}

INSTANTIATE_TEST_SUITE_P(Blocks, LumoNicBufStatusJobV2, testing::Values(1, 2, 3, 7, 16, 200));

// A RIDA V1 print server: a receive buffer of C bytes, filled through the connection,
// printed out at its own pace. A request reaches it behind everything sent before it, so
// its answer counts all of that. It puts its receive buffer size behind the basic status
// answers it gives when asked, and behind the reservation answer; the pushing kind also
// sends one whenever data came in or went out. The size is, by the kind of server, what
// it has room for now or the buffer's size. Bits 0x0C of the status byte are set while
// it has no room for a message of the largest size (an empty buffer takes any message).
class ByteServer {
public:
    enum class Size { Room, Whole };

    ByteServer(DWORD aCapacity, Size aSize, bool isPushing, std::mt19937& aRandom)
        : myCapacity(aCapacity), mySize(aSize), myPushing(isPushing), myRandom(aRandom) {}

    void Written(DWORD n) {
        myOnTheirWay += n;
        myMostInUse = std::max(myMostInUse, myHeld + myOnTheirWay);
    }
    // Time passes; what it pushes (empty when nothing).
    LumoBytes Step() {
        DWORD arrive = std::min({myOnTheirWay, Room(), Pick(0, 40000)});
        myOnTheirWay -= arrive;
        myHeld += arrive;
        DWORD printed = std::min(myHeld, Pick(0, 20000));
        myHeld -= printed;
        if (!myPushing || (arrive == 0 && printed == 0))
            return {};
        return Report(0xE0A0);
    }
    LumoBytes Reserve() { return Answer(0xA2A0); }
    // The answer to a request: what was sent before it has come in.
    LumoBytes Answer(WORD aCode) {
        myHeld += myOnTheirWay;
        myOnTheirWay = 0;
        return Report(aCode);
    }
    DWORD MostInUse() const { return myMostInUse; }

private:
    DWORD Room() const { return myHeld >= myCapacity ? 0 : myCapacity - myHeld; }
    LumoBytes Report(WORD aCode) {
        bool busy = myHeld > 0 && Room() < 0xFFFF;
        DWORD size = mySize == Size::Room ? Room() : myCapacity;
        LumoBytes field = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        uint8_t status = aCode == 0xE0A0 && busy ? 0x0C : 0;
        return LumoPacketOf({LumoAnswerOf(aCode, status, 0), field});
    }
    DWORD Pick(DWORD aLow, DWORD aHigh) {
        return std::uniform_int_distribution<DWORD>(aLow, aHigh)(myRandom);
    }

    DWORD myCapacity;
    Size mySize;
    bool myPushing;
    std::mt19937& myRandom;
    DWORD myHeld = 0;
    DWORD myOnTheirWay = 0;
    DWORD myMostInUse = 0;
};

struct LumoNicBufStatusJobV1Case {
    const char* name;
    DWORD capacity;
    DWORD record;
    ByteServer::Size size;
    bool pushing;
};

void PrintTo(const LumoNicBufStatusJobV1Case& aCase, std::ostream* anOut) {
    *anOut << aCase.name;
}

struct LumoNicBufStatusJobV1 : LumoNicBufStatusJob,
                               testing::WithParamInterface<LumoNicBufStatusJobV1Case> {};

TEST_P(LumoNicBufStatusJobV1, LongJobMovesOn) {
    const LumoNicBufStatusJobV1Case& c = GetParam();
    std::mt19937 random(c.capacity + c.record);
    ByteServer server(c.capacity, c.size, c.pushing, random);
    LumoRig rig(true);
    Zorvik::Util::Log::Instance().SetLevels(1, 0);
    rig.connection.SetRecording(false);
    rig.connection.Script([&](const Sent& aSent) {
        if (aSent.kind == Kind::PrintV1) {
            server.Written(static_cast<DWORD>(aSent.bytes.size()));
        } else if (aSent.kind == Kind::RequestV1) {
            bool reserve = aSent.bytes[0] == 0xA0 && aSent.bytes[1] == 0xA2;
            rig.DeliverV1(reserve ? server.Reserve() : server.Answer(0xE0A0), false);
        }
        return true;
    });
    rig.StartPrinting();
    ASSERT_TRUE(rig.Command(LumoRecordOf(0xA2A0)).ok);
    LumoBytes data = LumoRecordOf(0xC080, LumoBytes(c.record - 4, 0x5A));
    int sent = 0;
    for (int stuck = 0; sent < kJobBlocks && stuck < kStuckRounds;) {
        LumoBytes pushed = server.Step();
        if (!pushed.empty())
            rig.DeliverV1(pushed, false);
        LumoRig::Result status = rig.Command(kBasicStatus);
        ASSERT_EQ(status.answer.size(), 6u);
        if (status.answer[4] & 0x0C) {
            ++stuck;
            winhost::Sleep(60);
            continue;
        }
        stuck = 0;
        ASSERT_TRUE(rig.Command(data).ok);
        ++sent;
    }
    EXPECT_EQ(sent, kJobBlocks);
    // Never more is sent than the print server has room for.
    EXPECT_LE(server.MostInUse(), std::max(c.capacity, c.record));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LumoNicBufStatusJobV1,
    testing::Values(
        LumoNicBufStatusJobV1Case{"RoomPushed", 70000, 4000, ByteServer::Size::Room, true},
        LumoNicBufStatusJobV1Case{"RoomAsked", 131072, 16000, ByteServer::Size::Room, false},
        LumoNicBufStatusJobV1Case{"WholePushed", 300000, 65000, ByteServer::Size::Whole, true},
        LumoNicBufStatusJobV1Case{"WholeAsked", 131072, 4000, ByteServer::Size::Whole, false},
        LumoNicBufStatusJobV1Case{"SmallWholeAsked", 20000, 4000, ByteServer::Size::Whole, false},
        LumoNicBufStatusJobV1Case{"SmallRoomPushed", 8192, 8000, ByteServer::Size::Room, true}),
    [](const testing::TestParamInfo<LumoNicBufStatusJobV1Case>& anInfo) {
        return std::string(anInfo.param.name);
    });

} // namespace
