#include "net/DataStreamBuffer.h"

#include <gtest/gtest.h>
#include <vector>

using Zorvik::Buf::DataStreamBuffer;

namespace {

std::vector<BYTE> Bytes(const DataStreamBuffer& s) {
    return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetLength());
}

TEST(DataStreamBuffer, EncodesIntegersLittleEndianAndTextsWithTheirByteCount) {
    DataStreamBuffer s;
    s.PutInt(0x01020304);
    s.PutInt(-2);
    s.PutString("");
    s.PutString("ab");
    s.PutBytes("\xff", 1);
    EXPECT_EQ(Bytes(s), (std::vector<BYTE>{4, 3, 2, 1, 0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0, 2, 0, 0,
                                           0, 'a', 'b', 0xff}));
    EXPECT_EQ(s.GetInt(), 0x01020304);
    EXPECT_EQ(s.GetInt(), -2);
    EXPECT_EQ(s.GetString(), "");
    EXPECT_EQ(s.GetString(), "ab");
    BYTE last = 0;
    EXPECT_TRUE(s.GetBytes(&last, 1));
    EXPECT_EQ(last, 0xff);
    EXPECT_EQ(s.Remaining(), 0u);
}

// A short read takes nothing: what is there stays readable by the right call.
TEST(DataStreamBuffer, ShortReadsConsumeNothing) {
    DataStreamBuffer s;
    s.PutBytes("\x05\x00\x00\x00"
               "abc",
               7); // a text of 5 with only 3 bytes behind it
    EXPECT_EQ(s.GetString(), "");
    EXPECT_EQ(s.GetReadPosition(), 0u);
    BYTE big[8];
    EXPECT_FALSE(s.GetBytes(big, 8));
    EXPECT_EQ(s.GetReadPosition(), 0u);
    EXPECT_EQ(s.GetInt(), 5);
    EXPECT_EQ(s.GetInt(), 0); // 3 bytes left
    EXPECT_EQ(s.GetReadPosition(), 4u);
    // A length that no stream can hold is refused without an allocation.
    DataStreamBuffer huge;
    huge.PutInt(-1);
    EXPECT_EQ(huge.GetString(), "");
    EXPECT_EQ(huge.GetReadPosition(), 0u);
}

TEST(DataStreamBuffer, ClearSetLengthAndRewind) {
    DataStreamBuffer s;
    s.PutString("xyz");
    EXPECT_EQ(s.GetString(), "xyz");
    s.Rewind();
    EXPECT_EQ(s.GetInt(), 3);
    s.SetLength(2);
    EXPECT_EQ(s.GetLength(), 2u);
    EXPECT_EQ(s.GetReadPosition(), 2u);
    s.SetLength(6);
    EXPECT_EQ(Bytes(s), (std::vector<BYTE>{3, 0, 0, 0, 0, 0}));
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(s.GetReadPosition(), 0u);
}

} // namespace
