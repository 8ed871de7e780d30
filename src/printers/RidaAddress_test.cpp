// A printer's configured address: the texts it keeps and the resolution it asks of the
// address cache.
#include "printers/AddressMgr.h"
#include "printers/RidaAddress.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>

namespace {

using PmDll::Net::Rida::RidaAddress;
using Zorvik::Net::IPAddress;

TEST(RidaAddressValue, TextsAndValidity) {
    EXPECT_EQ(RidaAddress().GetAddress(), "0.0.0.0");
    EXPECT_EQ(RidaAddress(static_cast<const char*>(nullptr)).GetAddress(), "0.0.0.0");
    EXPECT_EQ(RidaAddress("").GetAddress(), "0.0.0.0");
    EXPECT_FALSE(RidaAddress("0.0.0.0").IsValid());
    EXPECT_TRUE(RidaAddress("0.0.0.00").IsValid()); // only the exact text means none
    EXPECT_EQ(RidaAddress("printer").GetPort(), 0);
    RidaAddress fromIP(IPAddress("198.18.0.10:51234"));
    EXPECT_EQ(fromIP.GetAddress(), "198.18.0.10");
    EXPECT_EQ(fromIP.GetPort(), 51234);
}

TEST(RidaAddressValue, TextsCompareExactlyAndPortsNotAtAll) {
    EXPECT_TRUE(RidaAddress(IPAddress("198.18.0.10:1")).IsEqual(RidaAddress("198.18.0.10")));
    EXPECT_TRUE(RidaAddress("Printer").IsNotEqual(RidaAddress("printer")));
}

TEST(RidaAddressValue, ResolvedWithTheRidaPort) {
    lumo::test::SocketLibrary sockets;
    EXPECT_EQ(RidaAddress("198.18.0.10").GetIPAddress().ToString(), "198.18.0.10:10260");
    EXPECT_EQ(RidaAddress("0.0.0.0").GetIPAddress().GetIP(), 0u);
}

TEST(RidaAddressValue, ASenderTakesTheNameTheCacheKnows) {
    PmDll::Net::AddressMgr::Instance().AddIPAddress("lumo-b.test", "198.18.0.11");
    RidaAddress sender(IPAddress("198.18.0.11:10260"));
    sender.SetFromIPAddress(IPAddress("198.18.0.11:10260"));
    EXPECT_EQ(sender.GetAddress(), "lumo-b.test");
    EXPECT_EQ(sender.GetPort(), 10260);
    RidaAddress other(IPAddress("198.18.0.12:10260"));
    other.SetFromIPAddress(IPAddress("198.18.0.12:10260"));
    EXPECT_EQ(other.GetAddress(), "198.18.0.12");
}

} // namespace
