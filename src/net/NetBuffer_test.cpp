#include "net/NetBuffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using Zorvik::Net::NetBuffer;

namespace {

std::string Window(const NetBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetPayload()), b.GetWindowLength());
}

TEST(NetBuffer, SetWindowGrowsTheBufferForHeaderRoom) {
    NetBuffer b;
    b.SetWindow(7, 1465);
    EXPECT_EQ(b.GetCapacity(), 1472u);
    EXPECT_EQ(b.GetOffset(), 7u);
    EXPECT_EQ(b.GetWindowLength(), 1465u);
    EXPECT_EQ(b.GetPayload(), b.GetData() + 7);
}

TEST(NetBuffer, SetWindowMovesThePayload) {
    NetBuffer b;
    b.SetWindow(0, 5);
    std::memcpy(b.GetPayload(), "hello", 5);
    b.SetWindow(3, 5); // room for a 3-byte header in front
    EXPECT_EQ(Window(b), "hello");
    EXPECT_EQ(b.GetCapacity(), 8u);
    b.SetWindow(1, 3); // a smaller window keeps what it holds
    EXPECT_EQ(Window(b), "hel");
    EXPECT_EQ(b.GetCapacity(), 8u);
}

TEST(NetBuffer, ResizeKeepsTheWindowInside) {
    NetBuffer b;
    b.SetWindow(7, 100);
    b.Resize(50);
    EXPECT_EQ(b.GetCapacity(), 50u);
    EXPECT_EQ(b.GetOffset(), 7u);
    EXPECT_EQ(b.GetWindowLength(), 43u);
    b.Resize(5);
    EXPECT_EQ(b.GetOffset(), 5u);
    EXPECT_EQ(b.GetWindowLength(), 0u);
}

} // namespace
