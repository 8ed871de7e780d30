// The walk over a packet of answers in its three layouts, what the status answers change
// in the printer state and the flow control, and that nothing is read beyond a record.
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoRspParser.h"
#include "support/LogCapture.h"
#include "support/LumoRig.h"

#include <gtest/gtest.h>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoAnswerOf;
using lumo::test::LumoBytes;
using lumo::test::LumoExtendedStatus2Of;
using lumo::test::LumoPacketOf;
using lumo::test::LumoRecordOf;
using lumo::test::LumoRig;
using PmDll::Net::Lumo::LumoRecord;

LumoBytes Cached(LumoRig& aRig, const LumoBytes& aRequest) {
    Zorvik::Buf::Buffer answer;
    int index = 0;
    if (!aRig.cache.Get(LumoRecord(aRequest.data(), aRequest.size()), answer, index))
        return {};
    return LumoBytes(answer.GetData(), answer.GetData() + answer.GetLength());
}

TEST(LumoRspParser, RecordsOfAV2Packet) {
    LumoRig rig;
    LumoBytes info = LumoAnswerOf(0xA1A1, 0, 0, LumoBytes(10, 0));
    LumoBytes unknown = LumoAnswerOf(0x1234, 0, 0);
    rig.DeliverV2(LumoPacketOf({info, unknown, LumoAnswerOf(0xA0A1, 0x05, 0x02, {9})}), 31);
    EXPECT_EQ(rig.cache.GetCount(), 3u);
    EXPECT_EQ(Cached(rig, LumoRecordOf(0xA1A1)), info);
    EXPECT_EQ(Cached(rig, LumoRecordOf(0x1234)), unknown);
}

TEST(LumoRspParser, V1DatagramWithReceiveSize) {
    LogCapture log(2);
    LumoRig rig(true);
    LumoBytes basic = LumoAnswerOf(0xE0A0, 0x10, 0x04);
    LumoBytes packet = {0xEE, 0xEE};
    packet.insert(packet.end(), basic.begin(), basic.end());
    packet.insert(packet.end(), {0x00, 0x00, 0x02, 0x00, 0xEE, 0xEE}); // 131072
    rig.DeliverV1(packet, true);
    EXPECT_EQ(rig.cache.GetCount(), 1u);
    EXPECT_EQ(Cached(rig, LumoRecordOf(0xE0A0)), basic);
    EXPECT_TRUE(log.Contains("myNicBufferSize 0 -> 131072, Sent 0 ")) << log.Dump();
    EXPECT_EQ(rig.cache.GetStatus(), 0x10);
    EXPECT_EQ(rig.cache.GetChangedStatus(), 0x04);
}

TEST(LumoRspParser, V1SessionFieldsAfterBasicStatusAndReservation) {
    LogCapture log(2);
    LumoRig rig(true);
    LumoBytes packet = LumoPacketOf({LumoAnswerOf(0xA2A0, 0, 0),
                                     {0x10, 0, 0, 0},
                                     LumoAnswerOf(0xE0A0, 0, 0),
                                     {0x20, 0, 0, 0},
                                     LumoAnswerOf(0xA2A1, 0, 0)});
    rig.DeliverV1(packet, false);
    EXPECT_EQ(rig.cache.GetCount(), 3u);
    EXPECT_TRUE(log.Contains("myNicBufferSize 0 -> 16, Sent 0 ")) << log.Dump();
    EXPECT_TRUE(log.Contains("myNicBufferSize 16 -> 32, Sent 0 "));
}

TEST(LumoRspParser, ExtendedStatusFlags) {
    LumoRig rig;
    rig.DeliverV2(LumoAnswerOf(0xA0A0, 0x21, 0x04, LumoBytes(18, 0)));
    LumoBytes cached = Cached(rig, LumoRecordOf(0xA0A0));
    ASSERT_EQ(cached.size(), 24u);
    EXPECT_EQ(cached[5], 0x05);
    EXPECT_EQ(rig.cache.GetChangedStatus(), 0x05);
    EXPECT_EQ(rig.cache.GetStatus(), 0x21);

    rig.DeliverV2(LumoExtendedStatus2Of(0x22, 0x10, 0x33, 4, 9));
    EXPECT_EQ(Cached(rig, LumoRecordOf(0xA0A8))[5], 0x11);
    EXPECT_EQ(rig.cache.GetChangedStatus(), 0x15);
    EXPECT_EQ(rig.cache.GetStatus(), 0x22);
    EXPECT_EQ(rig.cache.GetAuxStatus(), 0x33);
}

TEST(LumoRspParser, DynamicPrinterByProtocolVersion) {
    for (bool lumoV1 : {false, true}) {
        LumoRig rig(false, lumoV1);
        LumoBytes data(10, 0);
        data[8] = 0x0C; // byte 14
        rig.DeliverV2(LumoAnswerOf(0xA1A1, 0, 0, data));
        EXPECT_EQ(rig.cache.GetChangedStatus(), lumoV1 ? 0x00 : 0x20) << lumoV1;
    }
}

TEST(LumoRspParser, FirstErrorIsKept) {
    LogCapture log(2);
    LumoRig rig;
    rig.DeliverV2(LumoPacketOf({LumoAnswerOf(0xA0A1, 0x8A, 0), LumoAnswerOf(0xA0A2, 0x88, 0)}));
    EXPECT_TRUE(rig.cache.IsErrorPending());
    EXPECT_EQ(rig.cache.GetErrorCode(), 0x8A);
    EXPECT_EQ(log.Count("Cached error flag changed from"), 1u) << log.Dump();
    EXPECT_TRUE(log.Contains("Cached error flag changed from 0x0 to 0x8a"));
}

TEST(LumoRspParser, ResetPrinterAnswerEmptiesTheCache) {
    LumoRig rig;
    rig.DeliverV2(LumoPacketOf({LumoAnswerOf(0xA0A1, 0, 0), LumoAnswerOf(0xE0A8, 0, 0)}));
    EXPECT_EQ(rig.cache.GetCount(), 1u);
    EXPECT_FALSE(Cached(rig, LumoRecordOf(0xE0A8)).empty());
}

// A record is read only as far as it reaches: the fields a short one does not carry have
// no effect (bytes of the next record are not its own), it is cached as it is, and a
// record that is not whole ends the walk.
TEST(LumoRspParser, ShortRecordsAreReadOnlyAsFarAsTheyReach) {
    LumoBytes nextRecord = LumoAnswerOf(0xA00C, 0x0C, 0x0C, {0x0C, 0x0C, 0x0C, 0x0C, 0x0C});
    struct Case {
        const char* name;
        bool ridaV1;
        bool printing;
        LumoBytes packet;
        size_t cached;
        int freeBlocks;
        BYTE changed;
        BYTE aux;
    } cases[] = {
        {"basic status, short form, printing", false, true,
         LumoPacketOf({LumoAnswerOf(0xE0A0, 0x01, 0x02), nextRecord}), 2, 0, 0x02, 0},
        {"basic status of 8 bytes (aux, no blocks)", false, true,
         LumoPacketOf({LumoAnswerOf(0xE0A0, 0x01, 0x02, {0x33, 20}), nextRecord}), 2, 0, 0x02,
         0x33},
        {"extended status 2 of 10 bytes", false, true,
         LumoPacketOf({LumoAnswerOf(0xA0A8, 0x01, 0x02, {0x33, 20, 0, 0}), nextRecord}), 2, 0, 0x03,
         0x33},
        {"extended status 2 of 5 bytes", false, true,
         LumoPacketOf({LumoRecordOf(0xA0A8, {0x01}), nextRecord}), 2, 0, 0, 0},
        {"printer info of 14 bytes", false, false,
         LumoPacketOf({LumoAnswerOf(0xA1A1, 0, 0, LumoBytes(8, 0)), nextRecord}), 2, 0, 0, 0},
        {"length 2 ends the walk", false, false,
         LumoPacketOf({LumoAnswerOf(0xA0A1, 0, 0), {0xA2, 0xA0, 0x02, 0x00}, nextRecord}), 1, 0, 0,
         0},
        {"length 0 ends the walk", false, false,
         LumoPacketOf({LumoAnswerOf(0xA0A1, 0, 0), {0xA2, 0xA0, 0x00, 0x00}, nextRecord}), 1, 0, 0,
         0},
        {"a record beyond the packet", false, false,
         LumoPacketOf({LumoAnswerOf(0xA0A1, 0, 0), {0xA2, 0xA0, 0x40, 0x00, 0, 0}}), 1, 0, 0, 0},
        {"a header cut off", false, false,
         LumoPacketOf({LumoAnswerOf(0xA0A1, 0, 0), {0xA2, 0xA0, 0x06}}), 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumoRig rig(c.ridaV1);
        if (c.printing)
            rig.StartPrinting();
        rig.DeliverV2(c.packet);
        EXPECT_EQ(rig.cache.GetCount(), c.cached);
        EXPECT_EQ(rig.nic.GetFreeBlocks(), c.freeBlocks);
        EXPECT_EQ(rig.cache.GetChangedStatus() & ~0x01, c.changed & ~0x01);
        EXPECT_EQ(rig.cache.GetAuxStatus(), c.aux);
    }
}

// The receive size field after a V1 record must be there: a packet that ends before it
// ends the walk there (the record itself is cached), and what lies behind the packet's
// bytes is never taken for it.
TEST(LumoRspParser, MissingV1FieldEndsTheWalk) {
    for (bool datagram : {false, true}) {
        SCOPED_TRACE(datagram ? "datagram" : "session");
        LogCapture log(2);
        LumoRig rig(true);
        LumoBytes packet;
        if (datagram)
            packet = {0, 0};
        LumoBytes basic = LumoAnswerOf(0xE0A0, 0x01, 0);
        packet.insert(packet.end(), basic.begin(), basic.end());
        packet.insert(packet.end(), {0x10, 0x00}); // half a field
        LumoBytes behind = packet;
        behind.insert(behind.end(), {0x01, 0x00, 0xA1, 0xA1, 4, 0}); // not the packet's
        {
            Zorvik::Threads::ThreadMonitorLock lock(rig.session.Monitor());
            rig.parser.SetReceivedResponseV1(behind.data(), static_cast<DWORD>(packet.size()), 3,
                                             datagram);
        }
        EXPECT_EQ(rig.cache.GetCount(), 1u);
        EXPECT_FALSE(log.Contains("myNicBufferSize")) << log.Dump();
        EXPECT_TRUE(log.Contains("No receive size after e0a0 'PCR_GET_BASIC_STATUS', PI 3"));
    }
}

} // namespace
