// The bytes every message of the monitor puts on the wire, written out by hand from the
// protocol's tables.
#include "net/rida/RidaMessages.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"
#include "net/rida/UnicastPort.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace PmDll::Net::Rida;

namespace {

using Bytes = std::vector<BYTE>;

template <size_t N> Bytes Of(const std::array<BYTE, N>& a) {
    return Bytes(a.begin(), a.end());
}
Bytes Of(const BYTE* data, DWORD length) {
    return Bytes(data, data + length);
}

TEST(RidaMessages, FixedMessagesOfTheMonitor) {
    struct Case {
        const char* name;
        Bytes actual;
        Bytes expected;
    } cases[] = {
        {"ping V2 from port 50000", Of(MakePingV2(50000)), {0x24, 0x03, 0x00, 0x50, 0xC3}},
        {"ping V2 from port 10260", Of(MakePingV2(10260)), {0x24, 0x03, 0x00, 0x14, 0x28}},
        {"ping V1", Of(MakePingV1()), {0x02}},
        {"device request",
         Of(MakeDeviceRequest()),
         {0x30, 0x03, 0x00, 0x14, 0x28, 0x02, 0x00, 0x02, 0x04}},
        {"print data V2, 300 bytes",
         Of(MakePrintHeader(false, PrintKind::Data, 300)),
         {0x22, 0x01, 0x2C, 0x01}},
        {"print data V2 request, 65535 bytes",
         Of(MakePrintHeader(false, PrintKind::Request, 65535)),
         {0x22, 0x02, 0xFF, 0xFF}},
        {"print data V1, 5 bytes",
         Of(MakePrintHeader(true, PrintKind::Data, 5)),
         {0x00, 0x01, 0x05, 0x00}},
        {"print data V1 request, 0 bytes",
         Of(MakePrintHeader(true, PrintKind::Request, 0)),
         {0x00, 0x02, 0x00, 0x00}},
        {"end of job V2", Of(MakeEndOfJob(false)), {0x23, 0x01, 0x00, 0x00}},
        {"end of job V1", Of(MakeEndOfJob(true)), {0x01, 0x01, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(RidaMessages, StatusRequestV2CarriesTheUnicastPortAndLength) {
    SetUnicastPort(50000);
    RidaRequest request;
    EXPECT_EQ(Of(request.GetMessage(), 7), (Bytes{0x20, 0x03, 0x00, 0x50, 0xC3, 0x00, 0x00}));
    EXPECT_EQ(request.GetCapacity(), 1472u);
    EXPECT_EQ(request.GetPayload(), request.GetData() + 7);
    std::memcpy(request.GetPayload(), "ABCDEFGHIJKL", 12);
    SetUnicastPort(50001); // the dispatcher opened its socket after the request was made
    request.SetPayloadLength(12);
    ASSERT_EQ(request.GetTotalLength(), 19u);
    Bytes expected{0x20, 0x03, 0x00, 0x51, 0xC3, 0x0C, 0x00};
    for (char c : std::string("ABCDEFGHIJKL"))
        expected.push_back(static_cast<BYTE>(c));
    EXPECT_EQ(Of(request.GetMessage(), request.GetTotalLength()), expected);
    // The header never promises more than the message holds.
    request.SetPayloadLength(5000);
    EXPECT_EQ(request.GetTotalLength(), 1472u);
    EXPECT_EQ(Of(request.GetMessage() + 5, 2), (Bytes{0xB9, 0x05}));
    SetUnicastPort(10260);
}

TEST(RidaMessages, StatusRequestV1CountsItsCommands) {
    RidaRequestV1 request;
    EXPECT_EQ(Of(request.GetMessage(), 2), (Bytes{0x10, 0x00}));
    EXPECT_EQ(request.GetCapacity(), 512u);
    std::memset(request.GetPayload(), 0xAA, 20);
    request.SetCommandCount(3);
    request.SetPayloadLength(20);
    ASSERT_EQ(request.GetTotalLength(), 22u);
    Bytes expected{0x10, 0x03};
    expected.insert(expected.end(), 20, 0xAA);
    EXPECT_EQ(Of(request.GetMessage(), 22), expected);
    request.SetPayloadLength(511);
    EXPECT_EQ(request.GetTotalLength(), 512u);
}

} // namespace
