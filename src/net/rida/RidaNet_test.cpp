// The RIDA connection over real sockets: request datagrams as the simulated print servers
// receive them (compared with bytes written out by hand), and print sessions against a
// scripted peer (exact bytes either way) and against the simulator (framing under load,
// servers that stop reading or never close).
#include "JobSink.h"
#include "SimProcess.h"
#include "WireClient.h"
#include "net/rida/RidaNet.h"
#include "net/rida/RidaPacket.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"
#include "net/rida/UnicastPort.h"
#include "support/LogCapture.h"
#include "support/RidaTestKit.h"
#include "support/ScriptedPeer.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using lumo::printserver::Bytes;
using lumo::printserver::FromHex;
using lumo::printserver::SimProcess;
using lumo::printserver::ToHex;
using lumo::test::LogCapture;
using lumo::test::MonitorNet;
using lumo::test::ScriptedPeer;
using lumo::test::StartSimulator;
using PmDll::Net::Rida::GetUnicastPort;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Net::Rida::RidaNet;
using PmDll::Net::Rida::RidaPacket;

std::string PortHex(WORD aPort) {
    return ToHex({static_cast<uint8_t>(aPort & 0xFF), static_cast<uint8_t>(aPort >> 8)});
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// The hex of the first datagram of that kind the simulator got from us.
std::string FirstReceived(SimProcess& aSim, const std::string& aKind) {
    SimProcess::Json event;
    lumo::test::WaitUntil([&] {
        auto found = lumo::test::ReceivedFromUs(aSim, aKind);
        if (found.empty())
            return false;
        event = found.front();
        return true;
    });
    if (event.is_null()) {
        std::string all;
        for (const auto& e : aSim.Events())
            if (e.value("ev", "") == "rx")
                all += e.dump() + "\n";
        ADD_FAILURE() << "no " << aKind << " from port " << GetUnicastPort() << "; received:\n"
                      << all;
        return {};
    }
    return event.value("hex", "");
}

// --- request datagrams ---

TEST(RidaNetDatagrams, PingsCarryTheUnicastPortAndGoToBothVersions) {
    MonitorNet monitor;
    SimProcess v2, v1;
    ASSERT_TRUE(StartSimulator(v2, {}));
    ASSERT_TRUE(StartSimulator(v1, {"--rida", "1"}));
    ASSERT_NE(GetUnicastPort(), 10260);
    RidaNet net;
    EXPECT_TRUE(net.Ping(RidaAddress(v2.Address(0))));
    EXPECT_TRUE(net.Ping(RidaAddress(v1.Address(0))));
    EXPECT_EQ(FirstReceived(v2, "ping_v2"), "240300" + PortHex(GetUnicastPort()));
    EXPECT_EQ(FirstReceived(v2, "ping_v1"), "02");
    EXPECT_EQ(FirstReceived(v1, "ping_v1"), "02");
    EXPECT_EQ(v2.Stop(), 0);
    EXPECT_EQ(v1.Stop(), 0);
}

TEST(RidaNetDatagrams, StatusRequestsAreFramedAsTheServersExpect) {
    MonitorNet monitor;
    SimProcess v2, v1;
    ASSERT_TRUE(StartSimulator(v2, {}));
    ASSERT_TRUE(StartSimulator(v1, {"--rida", "1"}));
    RidaNet net;

    PmDll::Net::Rida::RidaRequest request;
    Bytes records = FromHex("a0e00400 a8a00400 a2a10400");
    std::copy(records.begin(), records.end(), request.GetPayload());
    request.SetPayloadLength(static_cast<DWORD>(records.size()));
    EXPECT_TRUE(net.StatusReq(RidaAddress(v2.Address(0)), request));
    EXPECT_EQ(FirstReceived(v2, "status_req_v2"),
              "200300" + PortHex(GetUnicastPort()) + "0c00" + ToHex(records));

    PmDll::Net::Rida::RidaRequestV1 requestV1;
    Bytes recordsV1 = FromHex("a0e00400 a0a20400 a1a10400 a0a10400 a2a10400");
    std::copy(recordsV1.begin(), recordsV1.end(), requestV1.GetPayload());
    requestV1.SetCommandCount(3);
    requestV1.SetPayloadLength(20);
    EXPECT_TRUE(net.StatusReqV1(RidaAddress(v1.Address(0)), requestV1));
    std::string sent = FirstReceived(v1, "status_req_v1");
    EXPECT_EQ(sent.size(), 2u * 22);
    EXPECT_EQ(sent, "1003" + ToHex(recordsV1));

    // The answers come back to the unicast dispatcher, which hands their payloads on.
    auto answer = monitor.Sink().WaitFrom(v2.Address(0));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->v1);
    EXPECT_EQ(answer->payload.size(), 12u + 30u + 6u);
    auto answerV1 = monitor.Sink().WaitFrom(v1.Address(0));
    ASSERT_TRUE(answerV1);
    EXPECT_TRUE(answerV1->v1);
    EXPECT_GT(answerV1->packetIndex, 0u);
    EXPECT_EQ(v2.Stop(), 0);
    EXPECT_EQ(v1.Stop(), 0);
}

TEST(RidaNetDatagrams, TheDeviceRequestNamesTheRidaPortNotTheUnicastPort) {
    MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {}));
    RidaNet net;
    EXPECT_TRUE(net.DeviceReq(RidaAddress(sim.Address(0))));
    EXPECT_EQ(FirstReceived(sim, "device_req"), "300300142802000204");
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(RidaNetDatagrams, AnAddressWithoutIPIsNeverSentTo) {
    lumo::test::SocketLibrary sockets;
    LogCapture log(2);
    RidaNet net;
    RidaAddress none("0.0.0.0");
    EXPECT_TRUE(net.Ping(none)); // nothing to ping is no failure
    EXPECT_FALSE(net.StatusReq(none, PmDll::Net::Rida::RidaRequest()));
    EXPECT_FALSE(net.StatusReqV1(none, PmDll::Net::Rida::RidaRequestV1()));
    EXPECT_FALSE(net.DeviceReq(none));
    EXPECT_FALSE(net.OpenConnection(none, false));
    EXPECT_EQ(log.Count("Invalid destination address '0.0.0.0'"), 4u) << log.Dump();
    EXPECT_FALSE(log.Contains("Ping V2 sent"));
}

// --- the print session against a scripted peer ---

class RidaNetSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
        std::string error;
        ASSERT_TRUE(myPeer.Start(&error)) << error;
        myNet.SetTimeout(20000);
        ASSERT_TRUE(myNet.OpenConnection(RidaAddress(myPeer.Address()), false));
        ASSERT_TRUE(myPeer.Accept());
    }

    lumo::test::SocketLibrary mySockets;
    ScriptedPeer myPeer;
    RidaNet myNet;
};

TEST_F(RidaNetSession, EveryMessageHasItsBytes) {
    EXPECT_EQ(myNet.GetSinceLastUsedNetTime(), 0u);
    Bytes data = Pattern(300, 1);
    Bytes request = FromHex("a0e00400");
    ASSERT_TRUE(myNet.WritePrint(data.data(), 300));
    ASSERT_TRUE(myNet.WriteRequest(request.data(), 4));
    ASSERT_TRUE(myNet.WritePing());
    ASSERT_TRUE(myNet.WriteAlive());
    ASSERT_TRUE(myNet.WritePrintV1(data.data(), 5));
    ASSERT_TRUE(myNet.WriteRequestV1(request.data(), 4));
    ASSERT_TRUE(myNet.EndOfJobV1());
    ASSERT_TRUE(myNet.EndOfJob());
    EXPECT_EQ(myNet.GetPrintedBytes(), 305u); // print data only, never requests
    std::string expected = "22012c01" + ToHex(data) + "22020400a0e00400" + "24" + "25" +
                           "00010500" + ToHex(Bytes(data.begin(), data.begin() + 5)) +
                           "00020400a0e00400" + "01010000" + "23010000";
    EXPECT_EQ(ToHex(myPeer.Read(expected.size() / 2)), expected);
}

TEST_F(RidaNetSession, ABlockTooLongForTheLengthFieldIsRefusedWhole) {
    Bytes big(65536, 7);
    EXPECT_FALSE(myNet.WritePrint(big.data(), 65536));
    EXPECT_EQ(myNet.GetPrintedBytes(), 0u);
    Bytes largest(65535, 9);
    ASSERT_TRUE(myNet.WritePrint(largest.data(), 65535));
    Bytes got = myPeer.Read(4 + 65535);
    ASSERT_EQ(got.size(), 4u + 65535);
    EXPECT_EQ(ToHex(Bytes(got.begin(), got.begin() + 4)), "2201ffff");
}

TEST_F(RidaNetSession, AWriteThatFailsPartWayBreaksTheConnectionForEveryLaterWrite) {
    LogCapture log(2);
    // The peer reads nothing: the socket buffers fill and a send times out part-way
    // through a message.
    myNet.SetTimeout(300);
    Bytes data = Pattern(65535, 7);
    Bytes header = FromHex("2201ffff");
    Bytes attempted;
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        attempted.insert(attempted.end(), header.begin(), header.end());
        attempted.insert(attempted.end(), data.begin(), data.end());
        failed = !myNet.WritePrint(data.data(), static_cast<DWORD>(data.size()));
    }
    ASSERT_TRUE(failed);
    // The peer reads again: anything written now would follow the broken message and be
    // read as its data.
    Bytes got;
    std::thread reader([&] { got = myPeer.ReadToEnd(); });
    Bytes request = FromHex("a0e00400");
    EXPECT_FALSE(myNet.WritePing());
    EXPECT_FALSE(myNet.WriteRequest(request.data(), 4));
    EXPECT_FALSE(myNet.WritePrint(data.data(), 10));
    EXPECT_FALSE(myNet.EndOfJob());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNABORTED));
    myNet.ShutdownConnection();
    reader.join();
    EXPECT_TRUE(log.Contains(":E:RidaNet::WritePrint - Send failed, the connection is broken"))
        << log.Dump();
    EXPECT_TRUE(log.Contains(":E:RidaNet::EndOfJob - Connection broken, nothing sent"));
    EXPECT_TRUE(log.Contains(":E:RidaNet::EndOfJob - Failed to Send"));
    // On the wire: every message before the failed one whole, then at most the part of
    // the failed one, and nothing after it.
    ASSERT_LE(got.size(), attempted.size());
    EXPECT_GE(got.size(), attempted.size() - header.size() - data.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), attempted.begin()));
    // The next connection is whole again.
    myPeer.Close();
    ASSERT_TRUE(myNet.OpenConnection(RidaAddress(myPeer.Address()), false));
    ASSERT_TRUE(myPeer.Accept());
    EXPECT_TRUE(myNet.WritePing());
    EXPECT_EQ(ToHex(myPeer.Read(1)), "24");
}

struct ReadCase {
    const char* name;
    const char* script; // what the peer sends
    bool thenClose;     // and whether it closes afterwards
    bool result;
    bool closed;
    const char* packet; // what Read leaves in the packet
    const char* logged;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class RidaNetRead : public RidaNetSession, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RidaNetRead, OneMessage) {
    const ReadCase& c = GetParam();
    LogCapture log(2);
    ASSERT_TRUE(myPeer.Send(FromHex(c.script)));
    if (c.thenClose)
        myPeer.Close();
    RidaPacket packet(2048);
    unsigned index = 99;
    bool closed = false;
    EXPECT_EQ(myNet.Read(packet, index, closed), c.result);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(ToHex(Bytes(packet.GetData(), packet.GetData() + packet.GetLength())),
              ToHex(FromHex(c.packet)));
    // A packet is numbered once its code has arrived.
    if (*c.script)
        EXPECT_GT(index, 0u);
    else
        EXPECT_EQ(index, 0u);
    EXPECT_TRUE(log.Contains(c.logged)) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RidaNetRead,
    ::testing::Values(
        ReadCase{"StatusResponse", "26 03 00 aa bb cc", false, true, false, "26 03 00 aa bb cc",
                 "PM<<Net Read 6 bytes, PI:"},
        ReadCase{"EmptyStatusResponse", "26 00 00", false, true, false, "26 00 00",
                 "PM<<Net Read 3 bytes"},
        ReadCase{"PrintAlive", "25", false, true, false, "25", "PM<<Net Read 1 bytes"},
        ReadCase{"PrintPing", "24", false, true, false, "24", "PM<<Net Read 1 bytes"},
        ReadCase{"HeaderPromisesMoreThenCloses", "26 05 00", true, true, true, "",
                 "Connection closed"},
        ReadCase{"LengthCutThenCloses", "26 05", true, true, true, "", "Connection closed"},
        ReadCase{"ClosedBeforeAnything", "", true, true, true, "", "Connection closed"},
        ReadCase{"UnknownCode", "27", false, true, false, "", "Unkown command 27 read, PI"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST_F(RidaNetSession, AResetIsAFailedReadNotAClose) {
    LogCapture log(2);
    myPeer.Reset();
    RidaPacket packet(2048);
    unsigned index = 0;
    bool closed = false;
    EXPECT_FALSE(myNet.Read(packet, index, closed));
    EXPECT_FALSE(closed);
    EXPECT_EQ(packet.GetLength(), 0u);
    EXPECT_TRUE(log.Contains("Failed to Read command code")) << log.Dump();
}

TEST_F(RidaNetSession, AV1SessionIsReadUnframedInChunks) {
    ASSERT_TRUE(myPeer.Send(FromHex("a0e0 0600 10 02 a0860100 0000")));
    RidaPacket packet;
    unsigned index = 0;
    bool closed = true;
    ASSERT_TRUE(myNet.ReadV1(packet, index, closed));
    EXPECT_FALSE(closed);
    EXPECT_GT(index, 0u);
    EXPECT_EQ(ToHex(Bytes(packet.GetData(), packet.GetData() + packet.GetLength())),
              "a0e006001002a08601000000");
}

TEST_F(RidaNetSession, ReadsAreNumberedAndRefreshTheLastUse) {
    myNet.ClearLastUsedNetTime();
    EXPECT_GT(myNet.GetSinceLastUsedNetTime(), 1000000u); // the calendar time itself
    ASSERT_TRUE(myPeer.Send(FromHex("25 25")));
    RidaPacket packet;
    unsigned first = 0, second = 0;
    bool closed = false;
    ASSERT_TRUE(myNet.Read(packet, first, closed));
    ASSERT_TRUE(myNet.Read(packet, second, closed));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(myNet.GetSinceLastUsedNetTime(), 0u);
}

TEST(RidaNetTcpMonPort, TheFlagConnectsTo9100) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    lumo::test::SocketLibrary sockets;
    ScriptedPeer peer;
    std::string error;
    ASSERT_TRUE(peer.Start(&error, 9100)) << error;
    LogCapture log(2);
    RidaNet net;
    ASSERT_TRUE(net.OpenConnection(RidaAddress(peer.Address()), true));
    EXPECT_TRUE(peer.Accept());
    EXPECT_TRUE(log.Contains("tcp mon port new port = 9100")) << log.Dump();
    RidaNet other;
    EXPECT_FALSE(other.OpenConnection(RidaAddress(peer.Address()), false)); // nobody on 10260
    EXPECT_TRUE(log.Contains("NOT tcp mon port = 10260"));
    EXPECT_TRUE(log.Contains("Failed to OpenConnection"));
}

// --- the print session against the simulator ---

// The checksum the simulator reports for a job of these bytes, aTimes over (its own
// checksum is tested against zlib's in the simulator's tests).
std::string Crc32Of(const Bytes& aData, size_t aTimes) {
    lumo::printserver::JobSink sink("", "");
    for (size_t i = 0; i < aTimes; ++i)
        sink.Add(aData.data(), aData.size());
    return sink.Crc32Text();
}

TEST(RidaNetSimulated, APingFromAnotherThreadNeverSplitsADataMessage) {
    lumo::test::SocketLibrary sockets;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {"--set", R"({"push":{"codes":[],"interval_ms":0}})"}));
    RidaNet net;
    net.SetTimeout(60000);
    ASSERT_TRUE(net.OpenConnection(RidaAddress(sim.Address(0)), false));
    constexpr size_t kMessages = 40, kPings = 400;
    Bytes data = Pattern(64000, 3);
    std::atomic<bool> printed{true}, pinged{true};
    std::thread printer([&] {
        for (size_t i = 0; i < kMessages; ++i)
            printed = printed && net.WritePrint(data.data(), static_cast<DWORD>(data.size()));
    });
    std::thread pinger([&] {
        for (size_t i = 0; i < kPings; ++i)
            pinged = pinged && net.WritePing();
    });
    printer.join();
    pinger.join();
    ASSERT_TRUE(printed);
    ASSERT_TRUE(pinged);
    ASSERT_TRUE(net.EndOfJob());
    auto job =
        sim.WaitFor([](const SimProcess::Json& e) { return e.value("ev", "") == "job"; }, 30s);
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job.value("end", ""), "eoj");
    EXPECT_EQ(job.value("bytes", 0u), kMessages * data.size());
    EXPECT_EQ(job.value("messages", 0u), kMessages);
    EXPECT_EQ(job.value("crc32", ""), Crc32Of(data, kMessages));
    size_t pings = 0;
    for (const auto& e : sim.Events()) {
        EXPECT_NE(e.value("ev", ""), "session_error") << e.dump();
        if (e.value("ev", "") == "session_rx" && e.value("msg", "") == "print_ping")
            ++pings;
    }
    EXPECT_EQ(pings, kPings);
    net.Close();
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(RidaNetSimulated, AServerThatNeverReadsFailsTheWriteInBoundedTime) {
    lumo::test::UseTimeScale(50);
    lumo::test::SocketLibrary sockets;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {"--set", R"({"faults":{"tcp":"no_read"}})"}));
    LogCapture log(2);
    RidaNet net;
    net.SetTimeout(90000); // what the printer session sets: 1.8 s of real time here
    ASSERT_TRUE(net.OpenConnection(RidaAddress(sim.Address(0)), false));
    Bytes data = Pattern(65535, 5);
    bool failed = false;
    for (int i = 0; i < 10000 && !failed; ++i)
        failed = !net.WritePrint(data.data(), static_cast<DWORD>(data.size()));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("Failed to Send Print")) << log.Dump();
    EXPECT_TRUE(log.Contains("Failed to print"));
    net.Cancel();
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(RidaNetSimulated, CancelEndsAWriteBlockedOnAServerThatNeverReads) {
    lumo::test::SocketLibrary sockets;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {"--set", R"({"faults":{"tcp":"no_read"}})"}));
    RidaNet net;
    ASSERT_TRUE(net.OpenConnection(RidaAddress(sim.Address(0)), false)); // waits unlimited
    std::atomic<bool> done{false};
    std::thread writer([&] {
        Bytes data = Pattern(65535, 5);
        while (net.WritePrint(data.data(), static_cast<DWORD>(data.size())))
            ;
        done = true;
    });
    // The writer blocks once the buffers are full; Cancel (no lock) ends it.
    EXPECT_FALSE(lumo::test::WaitUntil([&] { return done.load(); }, 300ms));
    net.Cancel();
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return done.load(); }, 30s));
    writer.join();
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(RidaNetSimulated, AServerThatNeverClosesHoldsTheShutdownOnlyBriefly) {
    lumo::test::UseTimeScale(20);
    lumo::test::SocketLibrary sockets;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(
        sim, {"--set", R"({"faults":{"tcp":"no_close"},"push":{"codes":[],"interval_ms":0}})"}));
    LogCapture log(2);
    RidaNet net;
    net.SetTimeout(90000);
    ASSERT_TRUE(net.OpenConnection(RidaAddress(sim.Address(0)), false));
    Bytes data = Pattern(1000, 1);
    ASSERT_TRUE(net.WritePrint(data.data(), 1000));
    ASSERT_TRUE(net.EndOfJob());
    ASSERT_FALSE(
        sim.WaitFor([](const SimProcess::Json& e) { return e.value("ev", "") == "job"; }, 30s)
            .is_null());
    // A reader waits on the session as the printer session's reader thread does.
    std::atomic<bool> readerDone{false};
    std::thread reader([&] {
        RidaPacket packet;
        unsigned index = 0;
        bool closed = false;
        while (net.Read(packet, index, closed) && !closed)
            ;
        readerDone = true;
    });
    EXPECT_TRUE(net.ShutdownConnection()); // at most 1 s of machine time
    EXPECT_TRUE(log.Contains("Failed to wait for close")) << log.Dump();
    net.Cancel();
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return readerDone.load(); }, 30s));
    reader.join();
    net.Close();
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
