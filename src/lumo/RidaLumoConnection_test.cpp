// The printer-control layer on a real RIDA connection: the bytes of its print session
// writes, read by a scripted print server, and status datagrams answered by simulated
// print servers through the dispatchers.
#include "SimProcess.h"
#include "WireClient.h"
#include "lumo/RidaLumoConnection.h"
#include "net/rida/LumoResponseSink.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "net/rida/RidaNet.h"
#include "printers/PrinterMgr.h"
#include "support/LumoRig.h"
#include "support/PrivateNetwork.h"
#include "support/RidaTestKit.h"
#include "support/ScriptedPeer.h"
#include "support/TestMachine.h"

#include <gtest/gtest.h>

namespace {

using lumo::printserver::SimProcess;
using lumo::printserver::ToHex;
using lumo::test::LumoAnswerOf;
using lumo::test::LumoBytes;
using lumo::test::LumoRecordOf;
using lumo::test::LumoRig;
using PmDll::Net::Lumo::RidaLumoConnection;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Net::Rida::RidaNet;

// The machine's clock runs fast from before the first use of the machine.
struct FastClock {
    FastClock() { lumo::test::UseTimeScale(50); }
};

struct RidaLumoConnectionSession : FastClock, testing::TestWithParam<bool> {
    void SetUp() override {
        ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
        std::string error;
        ASSERT_TRUE(peer.Start(&error)) << error;
        net.SetTimeout(20000);
        ASSERT_TRUE(net.OpenConnection(RidaAddress(peer.Address()), false));
        ASSERT_TRUE(peer.Accept());
        rig = std::make_unique<LumoRig>(GetParam(), false, &connection);
        rig->StartPrinting();
    }

    lumo::test::SocketLibrary sockets;
    lumo::test::ScriptedPeer peer;
    RidaNet net;
    RidaLumoConnection connection{net};
    std::unique_ptr<LumoRig> rig;
};

TEST_P(RidaLumoConnectionSession, WritesOnTheSession) {
    bool v1 = GetParam();
    LumoBytes data = LumoRecordOf(0xC080, {1, 2, 3, 4});
    ASSERT_TRUE(rig->Command(data).ok);
    rig->DeliverV2Later(200, LumoAnswerOf(0xA2A1, 0, 0));
    ASSERT_TRUE(rig->Command(LumoRecordOf(0xA2A1, {9})).ok);
    rig->JoinLater();
    // Print data as kind 1, a request as kind 2; both poll for room after the data.
    std::string expected = v1 ? "00010800"
                                "80c0080001020304"
                                "00020400"
                                "a0e00400"
                                "00020500"
                                "a1a2050009"
                              : "22010800"
                                "80c0080001020304"
                                "22020400"
                                "a0e00400"
                                "22020500"
                                "a1a2050009";
    EXPECT_EQ(ToHex(peer.Read(expected.size() / 2)), expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, RidaLumoConnectionSession, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& anInfo) {
                             return std::string(anInfo.param ? "V1" : "V2");
                         });

// Hands the status responses of the dispatchers to the rig's parser, as the printer
// table of the printer sessions does.
class RigSink : public PmDll::Net::Rida::LumoResponseSink {
public:
    explicit RigSink(LumoRig& aRig) : myRig(aRig) {}
    void SetReceivedResponse(const BYTE* aPayload, DWORD aLength, const PmDll::Pm::PrinterID&,
                             unsigned aPacketIndex) override {
        myRig.DeliverV2(LumoBytes(aPayload, aPayload + aLength), aPacketIndex);
    }
    void SetReceivedResponseV1(const BYTE* aPayload, DWORD aLength, const PmDll::Pm::PrinterID&,
                               unsigned aPacketIndex) override {
        myRig.DeliverV1(LumoBytes(aPayload, aPayload + aLength), true, aPacketIndex);
    }

private:
    LumoRig& myRig;
};

TEST(RidaLumoConnectionDatagrams, IdleRequestsAnsweredBySimulatedPrintServers) {
    for (bool v1 : {false, true}) {
        SCOPED_TRACE(v1 ? "V1" : "V2");
        lumo::test::SocketLibrary sockets;
        SimProcess sim;
        ASSERT_TRUE(lumo::test::StartSimulator(sim, v1 ? std::vector<std::string>{"--rida", "1"}
                                                       : std::vector<std::string>{}));
        RidaNet net;
        RidaLumoConnection connection(net);
        LumoRig rig(v1, false, &connection);
        rig.SetAddress(sim.Address(0));
        RigSink sink(rig);
        PmDll::Net::Rida::RidaDispatcherMgr dispatchers(&sink, PmDll::Pm::PrinterMgr::Instance());
        dispatchers.Start();

        LumoRig::Result jam = rig.Command(LumoRecordOf(0xA2A3));
        EXPECT_TRUE(jam.ok);
        // The printer's own answer, whatever data it carries: its code, its length and a
        // status byte that tells no error.
        ASSERT_GE(jam.answer.size(), 6u);
        EXPECT_EQ(jam.answer[0], 0xA3);
        EXPECT_EQ(jam.answer[1], 0xA2);
        EXPECT_EQ(jam.answer[2] | jam.answer[3] << 8, static_cast<int>(jam.answer.size()));
        EXPECT_EQ(jam.answer[4] & 0x80, 0);
        EXPECT_GT(jam.packetIndex, 0);
        LumoRig::Result info = rig.Command(LumoRecordOf(0xA1A1));
        EXPECT_TRUE(info.ok);
        EXPECT_EQ(info.answer.size(), 16u);
        dispatchers.Stop();
        EXPECT_EQ(sim.Stop(), 0);
    }
}

} // namespace
