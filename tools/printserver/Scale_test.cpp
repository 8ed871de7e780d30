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

} // namespace
} // namespace lumo::printserver
