#include "net/Buffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using Zorvik::Buf::Buffer;

TEST(Buffer, SizeLengthAndAppend) {
    Buffer b;
    b.SetLength(20);
    EXPECT_EQ(b.GetSize(), 20u);
    b.SetSize(10); // the used length follows the allocation down
    EXPECT_EQ(b.GetLength(), 10u);
    EXPECT_EQ(b.GetSize(), 10u);
    b.SetLength(0);
    b.Append("abc", 3);
    b.Append("defghijkl", 9);
    ASSERT_EQ(b.GetLength(), 12u);
    EXPECT_GE(b.GetSize(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData()), 12), "abcdefghijkl");
    Buffer copy = b;
    b.Append("m", 1);
    EXPECT_EQ(copy.GetLength(), 12u);
}

TEST(Buffer, WideTextKeepsItsTerminatingZero) {
    Buffer b(u"AB");
    ASSERT_EQ(b.GetLength(), 6u);
    const BYTE expected[] = {'A', 0, 'B', 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.GetData(), expected, 6), 0);
    EXPECT_EQ(Buffer(u"").GetLength(), 2u);
}
