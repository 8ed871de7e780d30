// The request handler: where each class of request is answered from while idle and while
// printing, the answers it composes and lays over cached ones, pending printer errors,
// and how it fails.
#include "foundation/ElapsedTime.h"
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoReqHandler.h"
#include "net/rida/UnicastPort.h"
#include "printers/Printer.h"
#include "support/LogCapture.h"
#include "support/LumoRig.h"
#include "support/TestMachine.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoAnswerOf;
using lumo::test::LumoBytes;
using lumo::test::LumoExtendedStatus2Of;
using lumo::test::LumoPacketOf;
using lumo::test::LumoRecordOf;
using lumo::test::LumoRig;
using lumo::test::ScriptedLumoConnection;
using Kind = ScriptedLumoConnection::Kind;
using Sent = ScriptedLumoConnection::Sent;

// The first record a send carries: after the 7-byte header of a status request V2, the
// 2 bytes of V1, or the record itself on the session.
uint16_t CodeOf(const Sent& aSent) {
    size_t at = aSent.kind == Kind::StatusV2 ? 7 : aSent.kind == Kind::StatusV1 ? 2 : 0;
    return aSent.bytes.size() < at + 2
               ? 0
               : static_cast<uint16_t>(aSent.bytes[at] | aSent.bytes[at + 1] << 8);
}

// The printer answers each request with the answer given for its code, at once, by the
// way the request went (datagram or session, V1 or V2).
void AnswerWith(LumoRig& aRig, std::map<uint16_t, LumoBytes> theAnswers) {
    aRig.connection.Script([&aRig, theAnswers](const Sent& aSent) {
        auto answer = theAnswers.find(CodeOf(aSent));
        if (answer == theAnswers.end())
            return true;
        switch (aSent.kind) {
        case Kind::StatusV1:
            aRig.DeliverV1(LumoPacketOf({LumoBytes(2, 0), answer->second}), true);
            break;
        case Kind::RequestV1:
            aRig.DeliverV1(answer->second, false);
            break;
        default:
            aRig.DeliverV2(answer->second);
        }
        return true;
    });
}

bool IsAvailable(LumoRig& aRig) {
    for (const PmDll::Pm::Printer& p : aRig.printers.GetPrinters())
        if (p.GetID() == aRig.session.GetID())
            return p.IsAvailable();
    return false;
}

void CacheAged(LumoRig& aRig, const LumoBytes& anAnswer, int64_t anAge, int aPacketIndex = 5) {
    PmDll::Net::Lumo::LumoRecord record(anAnswer.data(), anAnswer.size());
    aRig.cache.UpdateCmdRsp(record, aPacketIndex, Zorvik::Threads::NowSeconds() - anAge,
                            "10:00:00");
}

const LumoBytes kPrintData = LumoRecordOf(0xC080, {1, 2, 3, 4});

// --- idle ---

TEST(LumoReqHandler, IdleRefreshFromTheCacheRidesAlong) {
    PmDll::Net::Rida::SetUnicastPort(0x3344);
    LumoRig rig;
    LumoBytes info = LumoAnswerOf(0xA1A1, 0, 0, LumoBytes(10, 7));
    CacheAged(rig, info, 5, 17);
    LumoRig::Result served = rig.Command(LumoRecordOf(0xA1A1));
    EXPECT_TRUE(served.ok);
    EXPECT_EQ(served.answer, info);
    EXPECT_EQ(served.packetIndex, 17);
    EXPECT_TRUE(rig.connection.All().empty());

    LumoBytes job = LumoAnswerOf(0xA3A0, 0, 0, {9});
    AnswerWith(rig, {{0xA3A0, job}});
    LumoRig::Result asked = rig.Command(LumoRecordOf(0xA3A0));
    EXPECT_TRUE(asked.ok);
    EXPECT_EQ(asked.answer, job);
    EXPECT_EQ(asked.packetIndex, 7);
    auto sent = rig.connection.All();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Kind::StatusV2);
    EXPECT_EQ(sent[0].address, LumoRig::kAddress);
    EXPECT_EQ(sent[0].bytes,
              (LumoBytes{0x20, 3, 0, 0x44, 0x33, 8, 0, 0xA0, 0xA3, 4, 0, 0xA1, 0xA1, 4, 0}));
    // Ridden along once: the next request carries nothing more.
    rig.Command(LumoRecordOf(0xA3A0));
    EXPECT_EQ(rig.connection.All().back().bytes.size(), 11u);
}

// Job information (no cache age) goes to the printer whatever is cached, and so does
// any request whose cached answer is too old; the old answer is dropped first, so that
// only the new one is taken.
TEST(LumoReqHandler, IdleRequestsThatAskThePrinter) {
    struct Case {
        const char* name;
        uint16_t code;
        int64_t age;
    } cases[] = {
        {"job information", 0xA3A0, 0},
        {"an answer 12 s old", 0xA0A2, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumoRig rig;
        CacheAged(rig, LumoAnswerOf(c.code, 0, 0, {1}), c.age);
        LumoBytes fresh = LumoAnswerOf(c.code, 0, 0, {2});
        AnswerWith(rig, {{c.code, fresh}});
        EXPECT_EQ(rig.Command(LumoRecordOf(c.code)).answer, fresh);
        EXPECT_EQ(rig.connection.Count(Kind::StatusV2), 1u);
    }
}

TEST(LumoReqHandler, IdleV1ByDatagram) {
    LumoRig rig(true);
    LumoBytes jam = LumoAnswerOf(0xA2A3, 0, 0, {3});
    AnswerWith(rig, {{0xA2A3, jam}});
    EXPECT_EQ(rig.Command(LumoRecordOf(0xA2A3)).answer, jam);
    auto sent = rig.connection.All();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Kind::StatusV1);
    EXPECT_EQ(sent[0].bytes, (LumoBytes{0x10, 1, 0xA3, 0xA2, 4, 0}));
}

struct LumoReqHandlerTimed : testing::Test {
    LumoReqHandlerTimed() {
        lumo::test::UseTimeScale(100);
        rig = std::make_unique<LumoRig>();
    }
    std::unique_ptr<LumoRig> rig;
};

TEST_F(LumoReqHandlerTimed, IdlePrinterThatNeverAnswers) {
    LogCapture log(2);
    EXPECT_FALSE(rig->Command(LumoRecordOf(0xA3A0)).ok);
    EXPECT_EQ(rig->connection.Count(Kind::StatusV2), 10u);
    EXPECT_TRUE(log.Contains("No response for a3a0 'PC_GET_JOB_INFO', [9]")) << log.Dump();
    EXPECT_TRUE(log.Contains("Failed to get response for a3a0 'PC_GET_JOB_INFO' on 10 atempts"));
    EXPECT_TRUE(log.Contains("Request net error for command a3a0 'PC_GET_JOB_INFO'"));
    EXPECT_FALSE(IsAvailable(*rig));
}

TEST(LumoReqHandler, IdleDatagramThatCannotBeSent) {
    LogCapture log(2);
    LumoRig rig;
    rig.connection.Script([](const Sent&) { return false; });
    EXPECT_FALSE(rig.Command(LumoRecordOf(0xA3A0)).ok);
    EXPECT_EQ(rig.connection.Count(Kind::StatusV2), 1u);
    EXPECT_TRUE(log.Contains("Failed to send request to 198.18.0.77")) << log.Dump();
    EXPECT_TRUE(log.Contains("on 0 atempts"));
    EXPECT_FALSE(IsAvailable(rig));
}

// Answers the handler composes by itself, sending nothing.
TEST(LumoReqHandler, ComposedErrorAnswers) {
    struct Case {
        const char* name;
        LumoBytes request;
        LumoBytes answer;
        const char* logged;
    } cases[] = {
        {"basic status idle",
         LumoRecordOf(0xE0A0),
         {0xA0, 0xE0, 6, 0, 0xC8, 0},
         "Reservation needed for e0a0 'PCR_GET_BASIC_STATUS'"},
        {"reservation idle",
         LumoRecordOf(0xA2A0),
         {0xA0, 0xA2, 6, 0, 0xC8, 0},
         "Reservation needed for a2a0 'PC_RESERVE_UNIT'"},
        {"print data idle", kPrintData, {0x80, 0xC0, 6, 0, 0xC8, 0}, "Reservation needed for"},
        {"a code of no class",
         LumoRecordOf(0x9000),
         {0x00, 0x90, 6, 0, 0x80, 0},
         "Unknown type of command 0x9000"},
        {"a length beyond the bytes",
         {0xA1, 0xA1, 9, 0, 1},
         {0xA1, 0xA1, 6, 0, 0x80, 0},
         "Invalid request 5 bytes, length 9"},
        {"a length below the header",
         {0xA1, 0xA1, 2, 0},
         {0xA1, 0xA1, 6, 0, 0x80, 0},
         "Invalid request 4 bytes, length 2"},
        {"no header", {0xA1, 0xA1, 4}, {0xA1, 0xA1, 6, 0, 0x80, 0}, "Invalid request 3 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(2);
        LumoRig rig;
        LumoRig::Result result = rig.Command(c.request);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.answer, c.answer);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Dump();
        EXPECT_TRUE(rig.connection.All().empty());
    }
}

// --- printing ---

TEST(LumoReqHandler, PrintingThroughTheSession) {
    LumoRig rig;
    rig.StartPrinting();
    LumoBytes misprint = LumoAnswerOf(0xA2A1, 0, 0, {4});
    AnswerWith(rig, {{0xA2A1, misprint}});
    EXPECT_EQ(rig.Command(LumoRecordOf(0xA2A1, {0x55})).answer, misprint);
    auto sent = rig.connection.All();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Kind::RequestV2);
    EXPECT_EQ(sent[0].bytes, LumoRecordOf(0xA2A1, {0x55}));
}

TEST(LumoReqHandler, PrintingRequestThatCannotBeWritten) {
    LogCapture log(2);
    LumoRig rig;
    rig.StartPrinting();
    rig.connection.Script([](const Sent&) { return false; });
    EXPECT_FALSE(rig.Command(LumoRecordOf(0xA3A0)).ok);
    EXPECT_TRUE(log.Contains("Failed to send a3a0 'PC_GET_JOB_INFO'")) << log.Dump();
    EXPECT_EQ(rig.session.ConnectionErrors(), 1);
}

TEST(LumoReqHandler, PrintData) {
    for (bool ridaV1 : {false, true}) {
        SCOPED_TRACE(ridaV1 ? "V1" : "V2");
        LogCapture log(2);
        LumoRig rig(ridaV1);
        rig.StartPrinting();
        AnswerWith(rig, {{0xE0A0, LumoAnswerOf(0xE0A0, 0, 0, {0, 9, 0, 0, 0, 0})}});
        LumoRig::Result printed = rig.Command(kPrintData);
        EXPECT_TRUE(printed.ok);
        EXPECT_TRUE(printed.answer.empty());
        auto sent = rig.connection.All();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].kind, ridaV1 ? Kind::PrintV1 : Kind::PrintV2);
        EXPECT_EQ(sent[0].bytes, kPrintData);
        if (ridaV1)
            EXPECT_TRUE(log.Contains("Sent buffer size 8, NicBuf 0")) << log.Dump();
        else
            EXPECT_EQ(rig.nic.GetFreeBlocks(), 9); // asked for fresh status at once

        rig.connection.Script([](const Sent&) { return false; });
        EXPECT_FALSE(rig.Command(kPrintData).ok);
        EXPECT_TRUE(log.Contains("Error while printing data 8 bytes"));
        EXPECT_EQ(rig.session.ConnectionErrors(), 1);
    }
}

TEST(LumoReqHandler, PrintingBasicStatusV2) {
    LumoRig rig;
    rig.StartPrinting();
    rig.DeliverV2(LumoAnswerOf(0xE0A0, 0x11, 0x06, {0x22, 5, 0x77, 0x77, 200, 0x77}));
    LumoRig::Result status = rig.Command(LumoRecordOf(0xE0A0));
    EXPECT_EQ(status.answer, (LumoBytes{0xA0, 0xE0, 12, 0, 0x11, 0x06, 0x22, 5, 0, 0, 0, 0}));
    EXPECT_TRUE(rig.connection.All().empty());
}

TEST(LumoReqHandler, PrintingBasicStatusV1) {
    LumoRig rig(true);
    rig.StartPrinting();
    rig.DeliverV1(LumoAnswerOf(0xE0A0, 0x41, 0x02), false); // no size: nothing known yet
    EXPECT_EQ(rig.Command(LumoRecordOf(0xE0A0)).answer, (LumoBytes{0xA0, 0xE0, 6, 0, 0x0D, 0x02}));
    rig.DeliverV1(LumoPacketOf({LumoAnswerOf(0xE0A0, 0x41, 0x00), {0xFC, 0xFF, 0, 0}}), false);
    EXPECT_EQ(rig.Command(LumoRecordOf(0xE0A0)).answer, (LumoBytes{0xA0, 0xE0, 6, 0, 0x01, 0x02}));
    rig.Command(kPrintData);
    EXPECT_EQ(rig.Command(LumoRecordOf(0xE0A0)).answer, (LumoBytes{0xA0, 0xE0, 6, 0, 0x0D, 0x02}));
}

TEST(LumoReqHandler, PrintingExtendedStatusFromTheCache) {
    LogCapture log(2);
    LumoRig rig;
    rig.StartPrinting();
    rig.DeliverV2(LumoExtendedStatus2Of(0x10, 0x0A, 0x22, 6, 40)); // flags gain 0x01
    rig.DeliverV2(LumoAnswerOf(0xE0A0, 0x13, 0x20, {0x24, 6, 0, 0, 40, 0}));
    LumoRig::Result status = rig.Command(LumoRecordOf(0xA0A8));
    ASSERT_EQ(status.answer.size(), 30u);
    // The handler's own view of the state laid over the pushed answer.
    EXPECT_EQ(status.answer[4], 0x13);
    EXPECT_EQ(status.answer[5], 0x2A);
    EXPECT_EQ(status.answer[6], 0x24);
    EXPECT_EQ(status.answer[7], 6);
    EXPECT_EQ(status.answer[12], 0x40);
    EXPECT_EQ(rig.cache.GetChangedStatus(), 0x2A);
    EXPECT_TRUE(log.Contains("ChangedStatusFlag changed to 0x2a")) << log.Dump();
    EXPECT_TRUE(rig.connection.All().empty());
}

// A printer of protocol 1 behind a RIDA V2 print server gets the extended status cut back
// from extended status 2, its busy bits by the free blocks.
TEST(LumoReqHandler, PrintingExtendedStatusCutBack) {
    for (uint8_t free : {0, 3}) {
        SCOPED_TRACE(free);
        LumoRig rig(false, true);
        rig.StartPrinting();
        rig.DeliverV2(LumoExtendedStatus2Of(0x01, 0x00, 0x22, free, 9));
        LumoRig::Result status = rig.Command(LumoRecordOf(0xA0A0));
        ASSERT_EQ(status.answer.size(), 24u);
        EXPECT_EQ(status.answer[0], 0xA0);
        EXPECT_EQ(status.answer[1], 0xA0);
        EXPECT_EQ(status.answer[2], 24);
        EXPECT_EQ(status.answer[4], free == 0 ? 0x0D : 0x01);
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(status.answer[6 + i], 0x40 + i);
        LumoRig::Result basic = rig.Command(LumoRecordOf(0xE0A0));
        uint8_t busy = free == 0 ? 0x0D : 0x01;
        EXPECT_EQ(basic.answer, (LumoBytes{0xA0, 0xE0, 6, 0, busy, 0}));
    }
}

// An extended status 2 answer too short for the cut-back: the bytes it does not have are
// zeros, never bytes of an earlier answer.
TEST(LumoReqHandler, ShortExtendedStatusCutBack) {
    LumoRig rig(false, true);
    rig.StartPrinting();
    rig.DeliverV2(LumoExtendedStatus2Of(0x01, 0, 0xEE, 0xEE, 0xEE)); // 0xEE in the answer buffer
    rig.Command(LumoRecordOf(0xA0A8));
    rig.DeliverV2(LumoAnswerOf(0xA0A8, 0x01, 0x00, {0x22, 4, 0, 0, 0x03, 0, 0x51, 0x52}));
    LumoRig::Result status = rig.Command(LumoRecordOf(0xA0A0));
    LumoBytes expected = {0xA0, 0xA0, 24, 0, 0x01, 0, 0x51, 0x52};
    expected.resize(24, 0);
    EXPECT_EQ(status.answer, expected);
}

// The overlays write only into bytes the cached answer has.
TEST(LumoReqHandler, OverlaysStayWithinAShortAnswer) {
    LumoRig rig;
    rig.StartPrinting();
    rig.DeliverV2(LumoExtendedStatus2Of(0xEE, 0xEE, 0xEE, 0xEE, 0xEE));
    rig.Command(LumoRecordOf(0xA0A8)); // leaves 30 bytes in the answer buffer
    rig.DeliverV2(LumoAnswerOf(0xE0A0, 0x02, 0, {0x33, 4, 0, 0, 0xEE, 0}));
    rig.DeliverV2(LumoAnswerOf(0xA0A8, 0x05, 0x00));
    LumoRig::Result status = rig.Command(LumoRecordOf(0xA0A8));
    // Status and flags are the handler's (the last status answer's status, the flags
    // without the extended status one); aux and free blocks have no place.
    EXPECT_EQ(status.answer, (LumoBytes{0xA8, 0xA0, 6, 0, 0x05, 0xEE}));
    Zorvik::Buf::Buffer& buffer = rig.AnswerBuffer();
    ASSERT_GE(buffer.GetSize(), 8u);
    EXPECT_EQ(buffer.GetData()[6], 0xEE);
    EXPECT_EQ(buffer.GetData()[7], 0xEE);
}

// A query the printer does not push during the job is asked for on the session.
TEST_F(LumoReqHandlerTimed, PrintingQueryNotPushedIsAsked) {
    rig->StartPrinting();
    LumoBytes cartridge = LumoAnswerOf(0xA0A4, 0, 0x10, {1, 2});
    AnswerWith(*rig, {{0xA0A4, cartridge}});
    LumoRig::Result status = rig->Command(LumoRecordOf(0xA0A4));
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.answer, cartridge);
    EXPECT_EQ(rig->connection.Count(Kind::RequestV2), 1u);
    EXPECT_EQ(rig->session.ConnectionErrors(), 0);
    // Pushed once, it is served from the cache.
    rig->Command(LumoRecordOf(0xA0A4));
    EXPECT_EQ(rig->connection.Count(Kind::RequestV2), 1u);
}

TEST_F(LumoReqHandlerTimed, PrintingQueryNeverAnswered) {
    LogCapture log(2);
    rig->StartPrinting();
    EXPECT_FALSE(rig->Command(LumoRecordOf(0xA0A4)).ok);
    EXPECT_TRUE(log.Contains("No response yet for a0a4 'PC_GET_CARTRIDGE_STATUS', waiting ..."))
        << log.Dump();
    EXPECT_TRUE(log.Contains("No response for a0a4 'PC_GET_CARTRIDGE_STATUS' after waiting"));
    EXPECT_EQ(rig->session.ConnectionErrors(), 1);
}

// A wake-up of the printer's condition that is not the answer does not end the session.
TEST_F(LumoReqHandlerTimed, PrintingWaitOutlastsOtherSignals) {
    rig->StartPrinting();
    LumoBytes job = LumoAnswerOf(0xA3A0, 0, 0, {6});
    rig->connection.Script([this, job](const Sent&) {
        rig->SignalLater(2000);
        rig->DeliverV2Later(6000, job);
        return true;
    });
    LumoRig::Result result = rig->Command(LumoRecordOf(0xA3A0));
    rig->JoinLater();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.answer, job);
    EXPECT_EQ(rig->session.ConnectionErrors(), 0);
}

TEST(LumoReqHandler, PrintingResetEmptiesTheCache) {
    LumoRig rig;
    rig.StartPrinting();
    rig.DeliverV2(LumoPacketOf({LumoAnswerOf(0xE0A0, 0, 0x12), LumoAnswerOf(0xA2A1, 0, 0)}));
    ASSERT_EQ(rig.cache.GetChangedStatus(), 0x12);
    std::vector<size_t> cachedWhenWritten;
    rig.connection.Script([&](const Sent&) {
        cachedWhenWritten.push_back(rig.cache.GetCount());
        rig.DeliverV2(LumoAnswerOf(0xE0A8, 0, 0));
        return true;
    });
    EXPECT_TRUE(rig.Command(LumoRecordOf(0xE0A8)).ok);
    EXPECT_EQ(cachedWhenWritten, std::vector<size_t>{0});
    EXPECT_EQ(rig.cache.GetChangedStatus(), 0);
}

TEST(LumoReqHandler, PrinterInfoTakesTheDynamicFlagAway) {
    LumoBytes data(10, 0);
    data[8] = 0x0C;
    LumoBytes info = LumoAnswerOf(0xA1A1, 0, 0, data);
    LumoRig rig;
    rig.DeliverV2(info);
    ASSERT_EQ(rig.cache.GetChangedStatus(), 0x20);
    rig.StartPrinting();
    rig.cache.SetChangedStatus(0x21);
    AnswerWith(rig, {{0xA1A1, info}});
    EXPECT_EQ(rig.Command(LumoRecordOf(0xA1A1)).answer, info);
    EXPECT_EQ(rig.cache.GetChangedStatus(), 0x01);
}

// --- pending printer errors ---

TEST(LumoReqHandler, PendingErrorIntoTheNextAnswer) {
    struct Case {
        uint8_t error;
        uint16_t query;
        uint8_t delivered;
    } cases[] = {
        {0x88, 0xA0A1, 0x00}, // not reserved: kept out of the input status
        {0x8A, 0xA0A1, 0x8A},
        {0x88, 0xA0A2, 0x88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.error) << " " << c.query);
        LogCapture log(2);
        LumoRig rig;
        rig.StartPrinting();
        rig.DeliverV2(
            LumoPacketOf({LumoAnswerOf(0xA2A3, c.error, 0), LumoAnswerOf(c.query, 0, 0)}));
        ASSERT_TRUE(rig.cache.IsErrorPending());
        LumoRig::Result status = rig.Command(LumoRecordOf(c.query));
        EXPECT_EQ(status.answer[4], c.delivered);
        EXPECT_FALSE(rig.cache.IsErrorPending());
        if (c.delivered == 0) {
            EXPECT_TRUE(log.Contains("err == EC_NOT_RESERVED for a0a1 'PC_GET_INPUT_STATUS'"))
                << log.Dump();
        }
    }
}

// A jam reported while print data flows reaches the language monitor: the answers to print
// data have no status byte, so the error waits for the next answer that has one.
TEST(LumoReqHandler, ErrorDuringPrintDataIsNotLost) {
    LumoRig rig;
    rig.StartPrinting();
    AnswerWith(rig, {{0xE0A0, LumoAnswerOf(0xE0A0, 0, 0, {0, 9, 0, 0, 0, 0})}});
    rig.DeliverV2(LumoAnswerOf(0xA2A3, 0x8A, 0, {1}));
    EXPECT_TRUE(rig.Command(kPrintData).answer.empty());
    EXPECT_TRUE(rig.cache.IsErrorPending());
    LumoRig::Result status = rig.Command(LumoRecordOf(0xE0A0));
    ASSERT_EQ(status.answer.size(), 12u);
    EXPECT_EQ(status.answer[4], 0x8A);
    EXPECT_FALSE(rig.cache.IsErrorPending());
}

// A composed answer has every byte written, whatever the answer buffer held before.
TEST(LumoReqHandler, ComposedAnswersAreZeroFilled) {
    LumoRig rig;
    rig.StartPrinting();
    rig.DeliverV2(LumoExtendedStatus2Of(0xEE, 0xEE, 0xEE, 0xEE, 0xEE));
    rig.Command(LumoRecordOf(0xA0A8));
    rig.DeliverV2(LumoAnswerOf(0xA2A3, 0x8A, 0));
    LumoRig::Result status = rig.Command(LumoRecordOf(0xE0A0));
    EXPECT_EQ(status.answer,
              (LumoBytes{0xA0, 0xE0, 12, 0, 0x8A, rig.cache.GetChangedStatus(), 0, 0, 0, 0, 0, 0}));
}

} // namespace
