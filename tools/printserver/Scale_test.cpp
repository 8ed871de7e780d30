// A thousand print servers in one process answer one broadcast ping, each from its own
// address.
#include "SimProcess.h"
#include "WireClient.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>
#include <set>

namespace lumo::printserver {
namespace {

using namespace std::chrono_literals;

TEST(PrintServerScale, AThousandServersAnswerOneBroadcast) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(
        sim.Start({"--count", "1000", "--alive-interval", "0", "--spread", "200", "--log", "jobs"},
                  &error, 120s))
        << error;
    std::set<std::string> ours;
    for (size_t i = 0; i < 1000; ++i)
        ours.insert(sim.Address(i));
    ASSERT_EQ(ours.size(), 1000u);

    UdpClient client;
    ASSERT_TRUE(client.SendTo("255.255.255.255", 10260, FromHex("24 03 00 00 00")));
    std::set<std::string> answered;
    for (auto end = std::chrono::steady_clock::now() + 60s;
         answered.size() < ours.size() && std::chrono::steady_clock::now() < end;) {
        auto d = client.Receive(10s);
        if (!d)
            break;
        if (ours.count(d->from) && d->fromPort == 10260 && d->bytes.size() == 88 &&
            d->bytes[0] == 0x25)
            answered.insert(d->from);
    }
    EXPECT_EQ(answered.size(), ours.size());
    EXPECT_EQ(sim.Stop(), 0);
}

// A round of alive broadcasts of a thousand servers comes back to the simulator's own
// shared socket all at once: none of it is dropped, so a ping arriving meanwhile is not.
TEST(PrintServerScale, AnAliveRoundOfAThousandServersLosesNothingOnTheSharedPort) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(
        sim.Start({"--count", "1000", "--alive-interval", "0", "--log", "all"}, &error, 120s))
        << error;
    unsigned long before = lumo::test::DroppedDatagrams(10260);
    ASSERT_TRUE(sim.Command({{"cmd", "alive"}}).value("ok", false));
    UdpClient client;
    ASSERT_TRUE(client.SendTo("255.255.255.255", 10260, FromHex("24 03 00 00 00")));
    std::set<std::string> answered;
    for (auto end = std::chrono::steady_clock::now() + 60s;
         answered.size() < 1000 && std::chrono::steady_clock::now() < end;) {
        auto d = client.Receive(10s);
        if (!d)
            break;
        if (d->fromPort == 10260 && d->bytes.size() == 88 && d->bytes[0] == 0x25)
            answered.insert(d->from);
    }
    EXPECT_EQ(answered.size(), 1000u);
    EXPECT_EQ(lumo::test::DroppedDatagrams(10260) - before, 0u);
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
} // namespace lumo::printserver
