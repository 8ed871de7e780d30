// The payload of a status request: the request, then the refresh commands that wait to
// ride along, within the envelope's room.
#include "lumo/LumoReqBuilder.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"
#include "net/rida/UnicastPort.h"
#include "support/LogCapture.h"
#include "support/LumoRig.h"

#include <gtest/gtest.h>

namespace {

using lumo::test::LogCapture;
using lumo::test::LumoBytes;
using lumo::test::LumoRecordOf;
using lumo::test::LumoViewOf;
using PmDll::Net::Lumo::LumoReqBuilder;

LumoBytes PayloadOf(const PmDll::Net::Rida::RidaRequestV1& r) {
    return LumoBytes(r.GetPayload(), r.GetPayload() + r.GetPayloadLength());
}

TEST(LumoReqBuilder, OnlyRefreshCommandsAreQueuedOnce) {
    LumoReqBuilder builder;
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA0A2))); // output status: no refresh command
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA1A0)));
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA1A0)));
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA0A1)));
    EXPECT_EQ(builder.GetPending(), (std::vector<WORD>{0xA1A0, 0xA0A1}));
}

TEST(LumoReqBuilder, QueuedCommandsRideBehindTheRequest) {
    LumoReqBuilder builder;
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA0A1)));
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA1A0)));
    PmDll::Net::Rida::RidaRequestV1 request;
    builder.BuildRequestV1(LumoViewOf(LumoRecordOf(0xA0A1)), request);
    // The request itself is not repeated behind it.
    EXPECT_EQ(PayloadOf(request), (LumoBytes{0xA1, 0xA0, 4, 0, 0xA0, 0xA1, 4, 0}));
    EXPECT_EQ(request.GetMessage()[1], 2); // the command count
    EXPECT_TRUE(builder.GetPending().empty());
}

TEST(LumoReqBuilder, WholeStatusRequestV2) {
    PmDll::Net::Rida::SetUnicastPort(0x1234);
    LumoReqBuilder builder;
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA1A1)));
    PmDll::Net::Rida::RidaRequest request;
    builder.BuildRequestV2(LumoViewOf(LumoRecordOf(0xA3A3, {5})), request);
    LumoBytes message(request.GetMessage(), request.GetMessage() + request.GetTotalLength());
    EXPECT_EQ(message, (LumoBytes{0x20, 0x03, 0x00, 0x34, 0x12, 9, 0, 0xA3, 0xA3, 5, 0, 5, 0xA1,
                                  0xA1, 4, 0}));
}

// The envelope's room bounds the request and what rides along; what does not fit is
// dropped, not kept for later.
TEST(LumoReqBuilder, RoomOfTheEnvelope) {
    LogCapture log(2);
    LumoReqBuilder builder;
    builder.AddReq(LumoViewOf(LumoRecordOf(0xA1A0)));
    PmDll::Net::Rida::RidaRequestV1 request;
    builder.BuildRequestV1(LumoViewOf(LumoRecordOf(0xA2A1, LumoBytes(507, 0x11))), request);
    EXPECT_TRUE(log.Contains("Command size 511 > max size 510")) << log.Dump();
    EXPECT_EQ(request.GetPayloadLength(), 0u);
    EXPECT_EQ(request.GetMessage()[1], 0);
    EXPECT_EQ(builder.GetPending().size(), 1u); // untouched

    builder.BuildRequestV1(LumoViewOf(LumoRecordOf(0xA2A1, LumoBytes(506, 0x11))), request);
    EXPECT_EQ(request.GetPayloadLength(), 510u);
    EXPECT_EQ(request.GetMessage()[1], 1);
    EXPECT_TRUE(builder.GetPending().empty());
    EXPECT_TRUE(log.Contains("Send 510 bytes for LUMO cmd: a2a1 'PC_GET_MISPRINT_STATUS' (and "
                             "bundled commands)"));
}

} // namespace
