// The address cache between printer names and addresses, with lookups through the
// machine's hosts file.
#include "net/LookupThread.h"
#include "printers/AddressMgr.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

using PmDll::Net::AddressMgr;
using PmDll::Net::DnsIPPair;

namespace {

constexpr const char* kLookupMade = "No address in address list or need lookup";

std::string Entries(AddressMgr& cache) {
    std::string all;
    for (const DnsIPPair& e : cache.GetEntries())
        all += e.myDnsName + "=" + e.myAddress + ";";
    return all;
}

class AddressMgrTest : public testing::Test {
protected:
    void SetUp() override { lumo::test::UseTimeScale(20); }
    // Abandoned lookups end before the test does: a thread still running at exit would
    // meet the process's statics going away.
    void TearDown() override {
        for (int i = 0; i < 200 && Zorvik::Net::LookupThread::RunningLookups() > 0; ++i)
            winhost::Sleep(100);
    }
    lumo::test::SocketLibrary myLibrary;
    AddressMgr myCache;
};

TEST_F(AddressMgrTest, AnIPAddressNeedsNoLookupAndDropsItsEntry) {
    lumo::test::LogCapture capture(2);
    myCache.AddIPAddress("printer", "10.1.2.3");
    myCache.AddIPAddress("other", "10.1.2.4");
    EXPECT_EQ(myCache.GetIPAddress("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(Entries(myCache), "other=10.1.2.4;");
    EXPECT_FALSE(capture.Contains(kLookupMade));
    EXPECT_TRUE(capture.Contains("Address '10.1.2.3' is IP address, no need to lookup"));
}

TEST_F(AddressMgrTest, ASlowNameServiceGivesNoAddressAndTheCacheKeepsIt) {
    lumo::test::WriteHostsFile("198.18.0.40 slowprinter # delay=3000\n");
    lumo::test::LogCapture capture(2);
    ULONGLONG start = winhost::GetTickCount64();
    EXPECT_EQ(myCache.GetIPAddress("slowprinter"), "0.0.0.0");
    ULONGLONG took = winhost::GetTickCount64() - start;
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 2500u);
    EXPECT_EQ(Entries(myCache), "slowprinter=0.0.0.0;");
    // From the cache now, without a lookup, until the printer table asks for one.
    capture.Clear();
    EXPECT_EQ(myCache.GetIPAddress("slowprinter"), "0.0.0.0");
    EXPECT_FALSE(capture.Contains(kLookupMade));
    lumo::test::WriteHostsFile("198.18.0.40 slowprinter\n");
    myCache.SetRefreshLookup("slowprinter");
    EXPECT_EQ(myCache.GetIPAddress("slowprinter"), "198.18.0.40");
    EXPECT_TRUE(capture.Contains(kLookupMade));
}

TEST_F(AddressMgrTest, NamesThatCannotBeResolvedKeepAFailedEntryEach) {
    lumo::test::WriteHostsFile("198.18.0.46 first-silent # delay=3000\n"
                               "198.18.0.47 second-silent # delay=3000\n");
    EXPECT_EQ(myCache.GetIPAddress("first-silent"), "0.0.0.0");
    EXPECT_EQ(myCache.GetIPAddress("second-silent"), "0.0.0.0");
    EXPECT_EQ(Entries(myCache), "second-silent=0.0.0.0;first-silent=0.0.0.0;");
    // Each failed name answers from the cache: no second lookup of a second each.
    lumo::test::LogCapture capture(2);
    EXPECT_EQ(myCache.GetIPAddress("first-silent"), "0.0.0.0");
    EXPECT_EQ(myCache.GetIPAddress("second-silent"), "0.0.0.0");
    EXPECT_FALSE(capture.Contains(kLookupMade)) << capture.Dump();
    // A printer configured by an address drops no failed name either.
    EXPECT_EQ(myCache.GetIPAddress("0.0.0.0"), "0.0.0.0");
    EXPECT_EQ(Entries(myCache), "second-silent=0.0.0.0;first-silent=0.0.0.0;");
    // Once a name resolves, its own entry takes the address; the other stays failed.
    lumo::test::WriteHostsFile("198.18.0.46 first-silent\n");
    myCache.SetRefreshLookup("first-silent");
    EXPECT_EQ(myCache.GetIPAddress("first-silent"), "198.18.0.46");
    EXPECT_EQ(Entries(myCache), "second-silent=0.0.0.0;first-silent=198.18.0.46;");
}

TEST_F(AddressMgrTest, AChangedAddressIsFoundAfterARefresh) {
    lumo::test::WriteHostsFile("198.18.0.41 dhcp\n");
    EXPECT_EQ(myCache.GetIPAddress("dhcp"), "198.18.0.41");
    lumo::test::WriteHostsFile("198.18.0.42 dhcp\n");
    EXPECT_EQ(myCache.GetIPAddress("dhcp"), "198.18.0.41"); // no refresh asked for
    myCache.SetRefreshLookup("dhcp");
    EXPECT_EQ(myCache.GetIPAddress("dhcp"), "198.18.0.42");
    EXPECT_EQ(Entries(myCache), "dhcp=198.18.0.42;");
    EXPECT_EQ(myCache.GetAddress("198.18.0.42"), "dhcp");
    EXPECT_EQ(myCache.GetAddress("198.18.0.41"), "198.18.0.41");
}

TEST_F(AddressMgrTest, AFailedRefreshKeepsTheLastKnownAddress) {
    lumo::test::WriteHostsFile("198.18.0.43 flaky\n");
    EXPECT_EQ(myCache.GetIPAddress("flaky"), "198.18.0.43");
    lumo::test::WriteHostsFile("198.18.0.43 flaky # delay=5000\n");
    myCache.SetRefreshLookup("flaky");
    EXPECT_EQ(myCache.GetIPAddress("flaky"), "198.18.0.43");
    EXPECT_EQ(Entries(myCache), "flaky=198.18.0.43;");
}

TEST_F(AddressMgrTest, ARefusedLookupAnswersAsAFailedOne) {
    lumo::test::WriteHostsFile("198.18.0.44 known\n198.18.0.45 hung # delay=10000\n");
    EXPECT_EQ(myCache.GetIPAddress("known"), "198.18.0.44");
    for (int i = 0; i < Zorvik::Net::LookupThread::kMaxLookups; ++i) {
        myCache.SetRefreshLookup("hung");
        EXPECT_EQ(myCache.GetIPAddress("hung"), "0.0.0.0");
        myCache.RemoveIPAddress("0.0.0.0"); // a fresh entry each time: refreshed at once
    }
    // No place left for a lookup: the known name keeps its address, a new one gets none.
    myCache.SetRefreshLookup("known");
    ULONGLONG start = winhost::GetTickCount64();
    EXPECT_EQ(myCache.GetIPAddress("known"), "198.18.0.44");
    EXPECT_EQ(myCache.GetIPAddress("never-seen"), "0.0.0.0");
    EXPECT_LT(winhost::GetTickCount64() - start, 1000u);
}

TEST_F(AddressMgrTest, AnAddressIsNeverHeldByTwoNames) {
    myCache.AddIPAddress("first", "10.0.0.5");
    myCache.AddIPAddress("second", "10.0.0.5");
    EXPECT_EQ(Entries(myCache), "second=10.0.0.5;");
    EXPECT_EQ(myCache.GetAddress("10.0.0.5"), "second");
    EXPECT_EQ(myCache.FindDnsName("10.0.0.5"), "second");
    EXPECT_EQ(myCache.FindDnsName("10.0.0.6"), "");
    myCache.AddIPAddress("third", "10.0.0.6");
    EXPECT_EQ(Entries(myCache), "third=10.0.0.6;second=10.0.0.5;"); // new ones in front
    EXPECT_EQ(myCache.GetAddress(""), "0.0.0.0");
    EXPECT_EQ(myCache.GetAddress("0.0.0.0"), "0.0.0.0");
    EXPECT_EQ(myCache.GetAddress("10.0.0.7"), "10.0.0.7");
}

TEST(AddressMgrRefresh, ARefreshIsGrantedAtMostOncePerTwoMinutesForAnEntry) {
    lumo::test::UseTimeScale(1000);
    AddressMgr cache;
    bool needed = false;
    EXPECT_EQ(cache.GetIPAddressForDns("p", needed), "");
    EXPECT_TRUE(needed); // no entry yet
    cache.AddIPAddress("p", "10.0.0.1");
    EXPECT_EQ(cache.GetIPAddressForDns("p", needed), "10.0.0.1");
    EXPECT_FALSE(needed);
    // A fresh entry's first refresh is granted at once.
    cache.SetRefreshLookup("p");
    cache.GetIPAddressForDns("p", needed);
    EXPECT_TRUE(needed);
    cache.AddIPAddress("p", "10.0.0.2"); // the refresh found a new address: updated in place
    // Another refresh within 120 s is consumed without a lookup ...
    cache.SetRefreshLookup("p");
    cache.GetIPAddressForDns("p", needed);
    EXPECT_FALSE(needed);
    cache.GetIPAddressForDns("p", needed);
    EXPECT_FALSE(needed); // ... and is gone, not kept for later
    // ... and granted again after 120 s.
    winhost::Sleep(121000);
    cache.SetRefreshLookup("p");
    cache.GetIPAddressForDns("p", needed);
    EXPECT_TRUE(needed);
    // A refresh that confirms the address replaces the entry by a fresh one, whose next
    // refresh is granted at once.
    cache.AddIPAddress("p", "10.0.0.2");
    cache.SetRefreshLookup("p");
    cache.GetIPAddressForDns("p", needed);
    EXPECT_TRUE(needed);
}

TEST(AddressMgrRefresh, TheProcessHasOneCache) {
    EXPECT_EQ(&AddressMgr::Instance(), &AddressMgr::Instance());
}

} // namespace
