// Host names: dotted text, the machine's hosts file with its delays, and the errors.
#include "host/HostsFile.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/socket.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace winhost;
using host::HostsFile;

TEST(HostsFile, LinesThatNameTheHost) {
    struct Case {
        const char* line;
        const char* name;
        std::optional<ULONG> address;
        DWORD delay;
    } cases[] = {
        {"10.1.2.3 printer", "printer", 0x0A010203, 0},
        {"10.1.2.3\tother printer alias", "PRINTER", 0x0A010203, 0},
        {"  10.1.2.3 printer  # delay=3000", "printer", 0x0A010203, 3000},
        {"10.1.2.3 printer # slow name service delay=250 ms", "printer", 0x0A010203, 250},
        {"10.1.2.3 printer # delay=soon", "printer", 0x0A010203, 0},
        {"10.1.2.3 printer2", "printer", std::nullopt, 0},
        {"# 10.1.2.3 printer", "printer", std::nullopt, 0},
        {"::1 printer", "printer", std::nullopt, 0},
        {"10.1.2 printer", "printer", std::nullopt, 0},
        {"10.1.2.3", "10.1.2.3", std::nullopt, 0},
        {"10.1.2.3 a#printer", "printer", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<HostsFile::Entry> entry = HostsFile::Match(c.line, c.name);
        ASSERT_EQ(entry.has_value(), c.address.has_value());
        if (entry) {
            EXPECT_EQ(entry->address, *c.address);
            EXPECT_EQ(entry->delay, c.delay);
        }
    }
}

TEST(HostLookup, DottedTextAndTheHostsFile) {
    lumo::test::SocketLibrary library;
    lumo::test::WriteHostsFile(
        "127.0.0.1 localhost\n198.18.0.11 first\n198.18.0.12 first second\n");
    IN_ADDR a{};
    ASSERT_EQ(LookupHostAddress("10.20.30.40", &a), 0);
    EXPECT_EQ(a.S_addr, HostToNetwork32(0x0A141E28));
    ASSERT_EQ(LookupHostAddress("FIRST", &a), 0); // the first line wins, any case
    EXPECT_EQ(a.S_addr, HostToNetwork32(0xC612000B));
    ASSERT_EQ(LookupHostAddress("second", &a), 0);
    EXPECT_EQ(a.S_addr, HostToNetwork32(0xC612000C));
    EXPECT_EQ(LookupHostAddress("", &a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAHOST_NOT_FOUND));
    EXPECT_EQ(LookupHostAddress(std::string(300, 'a').c_str(), &a), SOCKET_ERROR);
}

TEST(HostLookup, AnEntryWithADelayAnswersAfterIt) {
    lumo::test::UseTimeScale(10);
    lumo::test::SocketLibrary library;
    lumo::test::WriteHostsFile("198.18.0.20 slow # delay=3000\n198.18.0.21 quick\n");
    IN_ADDR a{};
    ULONGLONG start = GetTickCount64();
    ASSERT_EQ(LookupHostAddress("quick", &a), 0);
    EXPECT_LT(GetTickCount64() - start, 1000u);
    start = GetTickCount64();
    ASSERT_EQ(LookupHostAddress("slow", &a), 0);
    EXPECT_GE(GetTickCount64() - start, 3000u);
    EXPECT_EQ(a.S_addr, HostToNetwork32(0xC6120014));
}

TEST(HostLookup, TheResolverIsAskedForNamesNotInTheHostsFile) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    lumo::test::SocketLibrary library;
    lumo::test::WriteHostsFile("# nothing here\n");
    // The host's own files answer for localhost without a name server.
    IN_ADDR a{};
    ASSERT_EQ(LookupHostAddress("localhost", &a), 0);
    EXPECT_EQ(NetworkToHost32(a.S_addr) >> 24, 127u);
}

} // namespace
