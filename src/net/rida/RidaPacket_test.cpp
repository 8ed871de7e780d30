// Received datagrams: what is kept, what is emptied, and that no reader looks past the
// bytes that arrived, whatever the length fields promise.
#include "net/rida/PacketIndex.h"
#include "net/rida/RidaPacket.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace PmDll::Net::Rida;

namespace {

using Bytes = std::vector<BYTE>;

RidaPacket Packet(const Bytes& bytes) {
    RidaPacket p(2048);
    if (!bytes.empty())
        std::memcpy(p.GetData(), bytes.data(), bytes.size());
    p.SetLength(static_cast<DWORD>(bytes.size()));
    return p;
}

// A datagram of a code, n bytes long, with byte 1 as given and the rest zero.
Bytes Datagram(BYTE code, size_t n, BYTE byte1) {
    Bytes b(n, 0);
    if (n > 0)
        b[0] = code;
    if (n > 1)
        b[1] = byte1;
    return b;
}

TEST(RidaPacket, ValidateKeepsOnlyWhatAPrintServerSendsAtItsLength) {
    struct Case {
        BYTE code;
        size_t minimum;
        BYTE byte1; // the version the code needs, 0: any
    } cases[] = {
        {0x02, 1, 0}, {0x03, 79, 1}, {0x11, 2, 0}, {0x21, 5, 3},
        {0x24, 5, 3}, {0x25, 88, 3}, {0x31, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code));
        BYTE version = c.byte1 ? c.byte1 : 7;
        RidaPacket atMinimum = Packet(Datagram(c.code, c.minimum, version));
        EXPECT_TRUE(atMinimum.Validate());
        EXPECT_EQ(atMinimum.GetLength(), c.minimum);
        EXPECT_EQ(atMinimum.GetCode(), c.code);
        if (c.minimum > 1) {
            RidaPacket short1 = Packet(Datagram(c.code, c.minimum - 1, version));
            EXPECT_FALSE(short1.Validate());
            EXPECT_EQ(short1.GetLength(), 0u);
            EXPECT_EQ(short1.GetCode(), 255);
        }
        if (c.byte1) {
            RidaPacket wrong = Packet(Datagram(c.code, c.minimum + 10, c.byte1 + 1));
            EXPECT_FALSE(wrong.Validate());
            EXPECT_EQ(wrong.GetLength(), 0u);
        }
    }
    // Codes no print server sends by datagram, and the empty datagram.
    for (BYTE code : {0x00, 0x01, 0x10, 0x20, 0x22, 0x23, 0x26, 0x30, 0x04, 0x27, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "code " << int(code));
        RidaPacket p = Packet(Datagram(code, 100, 3));
        EXPECT_FALSE(p.Validate());
        EXPECT_EQ(p.GetLength(), 0u);
    }
    RidaPacket empty = Packet({});
    EXPECT_FALSE(empty.Validate());
}

TEST(RidaPacket, AliveV2IsReadFromItsOffsets) {
    Bytes b = Datagram(0x25, 88, 3);
    b[2] = 2;
    std::memcpy(&b[9], "  PS-1 \0junk", 12);
    b[0x38] = 2, b[0x39] = 1, b[0x3A] = 2, b[0x3B] = 0, b[0x3D] = 0x8C, b[0x3E] = 0x23;
    RidaPacket p = Packet(b);
    ASSERT_TRUE(p.Validate());
    RidaPacket::AliveInfo info;
    ASSERT_TRUE(p.GetAliveV2(info));
    EXPECT_EQ(info.name, "  PS-1 "); // trimming is the dispatcher's
    EXPECT_EQ(info.ridaMajor, 3);
    EXPECT_EQ(info.ridaMinor, 2);
    EXPECT_EQ(info.lumoMajor, 2);
    EXPECT_EQ(info.lumoMinor, 1);
    EXPECT_EQ(info.lumoProtMajor, 2);
    EXPECT_EQ(info.lumoProtMinor, 0);
    EXPECT_EQ(info.rawPort, 9100);

    // A name without a terminator ends with the datagram.
    Bytes unterminated = Datagram(0x25, 88, 3);
    std::memset(&unterminated[9], 'N', 88 - 9);
    ASSERT_TRUE(Packet(unterminated).GetAliveV2(info));
    EXPECT_EQ(info.name, std::string(79, 'N'));
    // 87 bytes are no alive message.
    EXPECT_FALSE(Packet(Datagram(0x25, 87, 3)).GetAliveV2(info));
}

TEST(RidaPacket, AliveV1YieldsTheEntriesThatLieWithinTheDatagram) {
    Bytes b = Datagram(0x03, 84 + 37 * 2 + 20, 1); // two whole entries and part of a third
    b[78] = 5;                                     // but it promises five
    std::memcpy(&b[84], "PORT1", 5);
    std::memcpy(&b[84 + 37], "SIXTEEN-CHARS-NA", 16);
    b[84 + 37 + 16] = 'X'; // after the 16 name bytes: not part of the name
    RidaPacket p = Packet(b);
    ASSERT_TRUE(p.Validate());
    ASSERT_EQ(p.GetAliveV1EntryCount(), 2u);
    EXPECT_EQ(p.GetAliveV1EntryName(0), "PORT1");
    EXPECT_EQ(p.GetAliveV1EntryName(1), "SIXTEEN-CHARS-NA");
    EXPECT_EQ(p.GetAliveV1EntryName(2), "");
    // Fewer promised than held.
    b[78] = 1;
    EXPECT_EQ(Packet(b).GetAliveV1EntryCount(), 1u);
    // The shortest alive V1 holds no entry at all.
    Bytes shortest = Datagram(0x03, 79, 1);
    shortest[78] = 200;
    EXPECT_EQ(Packet(shortest).GetAliveV1EntryCount(), 0u);
}

TEST(RidaPacket, DeviceResponsesByTheirLengthField) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool usable;
        std::string answer;
    } cases[] = {
        {"length 7, 5 text bytes",
         {0x31, 3, 0, 7, 0, 2, 4, 'H', 'E', 'L', 'L', 'O'},
         true,
         "HELLO"},
        {"length 0", {0x31, 3, 0, 0, 0, 2, 4, 'X'}, false, ""},
        {"length 1", {0x31, 3, 0, 1, 0, 2, 4, 'X'}, false, ""},
        {"length 2: an empty text", {0x31, 3, 0, 2, 0, 2, 4}, true, ""},
        {"length beyond the datagram", {0x31, 3, 0, 9, 0, 2, 4, 'H', 'I'}, false, ""},
        {"length 0xFFFF", {0x31, 3, 0, 0xFF, 0xFF, 2, 4, 'H', 'I'}, false, ""},
        {"not 02 04", {0x31, 3, 0, 4, 0, 2, 5, 'H', 'I'}, false, ""},
        {"no bytes 5 and 6", {0x31, 3, 0, 2, 0}, false, ""},
        {"a shorter length than held", {0x31, 3, 0, 3, 0, 2, 4, 'H', 'I'}, true, "H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RidaPacket p = Packet(c.bytes);
        ASSERT_TRUE(p.Validate());
        const BYTE* answer = nullptr;
        DWORD length = 99;
        ASSERT_EQ(p.GetDeviceAnswer(answer, length), c.usable);
        if (c.usable) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), length), c.answer);
        }
    }
}

TEST(RidaPacket, StatusResponsesAndPrintStatus) {
    const BYTE* payload = nullptr;
    DWORD length = 0;
    RidaPacket v2 = Packet({0x21, 3, 0, 3, 0, 'a', 'b', 'c', 'd'});
    ASSERT_TRUE(v2.GetStatusPayloadV2(payload, length));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(payload, v2.GetData() + 5);
    EXPECT_FALSE(Packet({0x21, 3, 0, 5, 0, 'a', 'b'}).GetStatusPayloadV2(payload, length));
    RidaPacket empty = Packet({0x21, 3, 0, 0, 0});
    ASSERT_TRUE(empty.GetStatusPayloadV2(payload, length));
    EXPECT_EQ(length, 0u);

    RidaPacket v1 = Packet({0x11, 0, 'x', 'y'});
    ASSERT_TRUE(v1.GetStatusPayloadV1(payload, length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(payload, v1.GetData() + 2);
    ASSERT_TRUE(Packet({0x11, 0}).GetStatusPayloadV1(payload, length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(Packet({0x11}).GetStatusPayloadV1(payload, length));

    RidaPacket print = Packet({0x26, 2, 0, 'o', 'k'});
    ASSERT_TRUE(print.GetPrintStatus(payload, length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(payload, print.GetData() + 3);
    EXPECT_FALSE(Packet({0x26, 5, 0, 'o', 'k'}).GetPrintStatus(payload, length));
    EXPECT_FALSE(Packet({0x26, 5}).GetPrintStatus(payload, length));
    // Readers refuse other codes.
    EXPECT_FALSE(v1.GetStatusPayloadV2(payload, length));
    EXPECT_FALSE(v2.GetPrintStatus(payload, length));
}

TEST(RidaPacket, BytesBeyondTheLengthReadAsZero) {
    RidaPacket p = Packet({0x21, 3, 0, 0xFF});
    EXPECT_EQ(p.GetByte(3), 0xFF);
    EXPECT_EQ(p.GetByte(4), 0);
    EXPECT_EQ(p.GetWord(3), 0x00FF);
    EXPECT_EQ(p.GetWord(1000), 0);
    p.Reserve(2);
    EXPECT_EQ(p.GetLength(), 2u);
    EXPECT_EQ(p.GetRoom(), 2u);
}

TEST(RidaPacket, PacketIndexCountsEveryPacketOnce) {
    unsigned first = NextPacketIndex();
    EXPECT_EQ(first, 1u); // the first packet of a process
    EXPECT_EQ(NextPacketIndex(), first + 1);
}

} // namespace
