#include "net/IPAddress.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using Zorvik::Net::IPAddress;

namespace {

TEST(IPAddress, ParseReadsAddressAndPort) {
    struct Case {
        const char* text;
        const char* expected; // ToString
    } cases[] = {
        {"192.168.0.1:9100", "192.168.0.1:9100"},
        {"192.168.0.1", "192.168.0.1:0"},
        {"192.168.0.1:", "192.168.0.1:0"},
        {"192.168.0.1:80x", "192.168.0.1:80"},
        {"192.168.0.1:x80", "192.168.0.1:0"},
        {"10.0.0.7:10260:1", "10.0.0.7:10260"},
        {"192.168.0.256:80", "0.0.0.0:0"},
        {"1.2.3", "0.0.0.0:0"},
        {"-1.2.3.4", "0.0.0.0:0"},
        {"", "0.0.0.0:0"},
        {"printer:9100", "0.0.0.0:0"},
        {"255.255.255.255:65535", "255.255.255.255:65535"},
        {"1.2.3.4:65536", "1.2.3.4:0"}, // the 16 bits the socket address keeps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IPAddress(c.text).ToString(), c.expected);
    }
    EXPECT_EQ(IPAddress(static_cast<const char*>(nullptr)).ToString(), "0.0.0.0:0");
}

TEST(IPAddress, IsValidIPStringWantsFourNumbersAndNothingElse) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"0.0.0.0", true},     {"255.255.255.255", true},
        {"010.001.2.3", true}, {"1.2.3.4:80", false},
        {"1.2.3", false},      {"1.2.3.4.5", false},
        {"1..3.4", false},     {"1.2.3.256", false},
        {"-1.2.3.4", false},   {"+1.2.3.4", false},
        {" 1.2.3.4", false},   {"1.2.3.4 ", false},
        {"", false},           {"a.b.c.d", false},
        {"1.2.3.4.", false},   {"99999999999.1.1.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IPAddress::IsValidIPString(c.text), c.valid);
    }
    EXPECT_FALSE(IPAddress::IsValidIPString(nullptr));
    std::string tooLong = "1.2.3.4" + std::string(250, '0');
    EXPECT_FALSE(IPAddress::IsValidIPString(tooLong.c_str()));
}

TEST(IPAddress, ValuesInNetworkOrderAndTheSocketAddress) {
    IPAddress a(winhost::HostToNetwork32(0xC0A80001), 9100);
    EXPECT_EQ(a.GetIPString(), "192.168.0.1");
    EXPECT_EQ(a.GetPort(), 9100);
    const winhost::SOCKADDR_IN& s = a.GetSockAddr();
    const BYTE expected[16] = {2, 0, 0x23, 0x8C, 192, 168, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&s, expected, 16), 0);
    EXPECT_EQ(IPAddress(s), a);
    a.SetPort(10260);
    EXPECT_EQ(a.ToString(), "192.168.0.1:10260");
    EXPECT_NE(a, IPAddress("192.168.0.1:9100"));
    a.Clear();
    EXPECT_EQ(a.ToString(), "0.0.0.0:0");
}

TEST(IPAddress, NamesResolveThroughTheHostsFile) {
    lumo::test::SocketLibrary library;
    lumo::test::WriteHostsFile("198.18.0.10 printer1\n");
    EXPECT_EQ(IPAddress(IPAddress::From::HostName, "printer1").ToString(), "198.18.0.10:0");
    EXPECT_EQ(IPAddress(IPAddress::From::NameOrAddress, "printer1").ToString(), "198.18.0.10:0");
    EXPECT_EQ(IPAddress(IPAddress::From::NameOrAddress, "10.1.2.3").ToString(), "10.1.2.3:0");
    // A port suffix is no dotted address: the text goes to the name lookup, which finds no
    // such host.
    EXPECT_EQ(IPAddress(IPAddress::From::NameOrAddress, "printer1:9100").ToString(), "0.0.0.0:0");
    IPAddress b;
    EXPECT_TRUE(b.Lookup("PRINTER1"));
    EXPECT_FALSE(b.Lookup(""));
    EXPECT_EQ(b.ToString(), "0.0.0.0:0");
}

} // namespace
