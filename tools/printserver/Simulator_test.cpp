// The print server simulator seen from the network: a client in the private network
// sends the bytes the monitor sends and compares what comes back with bytes written out
// by hand from the protocol's tables.
#include "LumoClient.h"
#include "PrintServerSim.h"
#include "SimProcess.h"
#include "WireClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace lumo::printserver {
namespace {

using Json = SimProcess::Json;
using namespace std::chrono_literals;

TEST_F(PrintServerSim, TheControlSocketIsInAFolderOfTheTestsUserAlone) {
    Start({"--alive-interval", "0"});
    std::string path = mySim.ControlPath();
    struct stat folder {};
    ASSERT_EQ(lstat(path.substr(0, path.rfind('/')).c_str(), &folder), 0) << path;
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, geteuid());
    EXPECT_EQ(folder.st_mode & 0077, 0u) << path;
    Ok({{"cmd", "status"}}); // and the simulator answers through it
}

TEST_F(PrintServerSim, AliveV2AnswersAPingToItsSourcePort) {
    Start(
        {"--alive-interval", "0", "--set",
         R"({"name":"PS-ONE","rida_minor":5,"lumo_version":"2.3","lumo_protocol":"2.1","raw_port":9100})"});
    std::string addr = mySim.Address(0);
    UdpClient client;
    // The ping names port 50000 in its header; the answer goes to where it came from.
    ASSERT_TRUE(client.SendTo(addr, 10260, FromHex("24 03 00 50 C3")));
    auto answer = client.Receive(10s, addr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->fromPort, 10260);

    Bytes expected(88, 0);
    expected[0] = 0x25;
    expected[1] = 0x03;
    expected[2] = 0x05;
    Bytes mac = MacOf(addr);
    std::copy(mac.begin(), mac.end(), expected.begin() + 3);
    std::string name = "PS-ONE";
    std::copy(name.begin(), name.end(), expected.begin() + 9);
    expected[0x38] = 2;
    expected[0x39] = 3;
    expected[0x3A] = 2;
    expected[0x3B] = 1;
    expected[0x3D] = 0x8C; // 9100, little-endian
    expected[0x3E] = 0x23;
    EXPECT_EQ(ToHex(answer->bytes), ToHex(expected));

    size_t at = 0;
    Json rx = Next("rx", &at, 0, client.Port());
    EXPECT_EQ(rx["hex"], "24030050c3");
    Json tx = Next("tx", &at, 0, client.Port());
    EXPECT_EQ(tx["hex"], ToHex(expected));
    EXPECT_EQ(tx["to"].get<std::string>().substr(tx["to"].get<std::string>().find(':') + 1),
              std::to_string(client.Port()));
}

TEST_F(PrintServerSim, EachVersionAnswersItsOwnPingByBroadcast) {
    std::string file = Config(
        {{"defaults", {{"alive_interval_ms", 0}}},
         {"servers",
          {{{"rida", 2}, {"name", "V2-SERVER"}},
           {{"rida", 1}, {"name", "V1-SERVER"}, {"v1_ports", {"PORT-A", "SIXTEEN-CHARS-XX"}}}}}});
    Start({"--config", file});
    std::string v2 = mySim.Address(0), v1 = mySim.Address(1);
    UdpClient client;
    ASSERT_TRUE(client.SendTo("255.255.255.255", 10260, FromHex("24 03 00 00 00")));
    ASSERT_TRUE(client.SendTo("255.255.255.255", 10260, FromHex("02")));

    auto fromV2 = client.Receive(10s, v2);
    ASSERT_TRUE(fromV2);
    EXPECT_EQ(fromV2->bytes.size(), 88u);
    EXPECT_EQ(fromV2->bytes[0], 0x25);
    auto fromV1 = client.Receive(10s, v1);
    ASSERT_TRUE(fromV1);
    const Bytes& a = fromV1->bytes;
    ASSERT_EQ(a.size(), 84u + 2 * 37);
    EXPECT_EQ(a[0], 0x03);
    EXPECT_EQ(a[1], 0x01);
    EXPECT_EQ(a[78], 2);
    EXPECT_EQ(ToHex(Bytes(a.begin() + 84, a.begin() + 84 + 16)),
              ToHex(Cat({Text("PORT-A"), Bytes(10, 0)})));
    // A name of 16 characters has no terminator.
    EXPECT_EQ(ToHex(Bytes(a.begin() + 121, a.begin() + 137)), ToHex(Text("SIXTEEN-CHARS-XX")));

    // Each ignored the other version's ping.
    size_t at = 0;
    EXPECT_EQ(Next("drop", &at, 0, client.Port())["reason"], "other_version");
    at = 0;
    EXPECT_EQ(Next("drop", &at, 1, client.Port())["reason"], "other_version");
    EXPECT_FALSE(client.Receive(50ms, v2));
    EXPECT_FALSE(client.Receive(50ms, v1));
}

TEST_F(PrintServerSim, StatusRequestV2IsAnsweredRecordByRecord) {
    Start(
        {"--alive-interval", "0", "--set",
         R"({"state":{"status":16,"changed":5,"aux":51,"extended":"0102030405060708090a0b0c0d0e0f101112","device_id":"MFG:X;"}})"});
    std::string addr = mySim.Address(0);
    UdpClient client;
    Bytes records = FromHex("a0e00400 a8a00400 a0a10400 a2a1050007 00900400");
    Bytes request =
        Cat({FromHex("20 03 00 50 c3"), {static_cast<uint8_t>(records.size()), 0}, records});
    ASSERT_TRUE(client.SendTo(addr, 10260, request));
    auto answer = client.Receive(10s, addr);
    ASSERT_TRUE(answer);
    // A datagram holds no reservation: the basic status is refused with EC_NOT_RESERVED.
    Bytes expected = FromHex(
        "21 03 00 42 00"
        "a0e0 0c00 88 05 33 20 0000 00 00"                                      // long basic status
        "a8a0 1e00 10 05 33 20 0000 00 00 0102030405060708090a0b0c0d0e0f101112" // extended status 2
        "a0a1 0c00 10 00 4d46473a583b"                                          // device id text
        "a2a1 0600 10 07"                                                       // parameter echoed
        "0090 0600 80 00");                                                     // unknown command
    EXPECT_EQ(ToHex(answer->bytes), ToHex(expected));

    // The extended status has been read: its changed flag is gone, the others stay.
    ASSERT_TRUE(client.SendTo(addr, 10260, FromHex("20 03 00 50 c3 04 00 a8a00400")));
    answer = client.Receive(10s, addr);
    ASSERT_TRUE(answer);
    ASSERT_GE(answer->bytes.size(), 11u);
    EXPECT_EQ(answer->bytes[5 + 5], 0x04);
}

TEST_F(PrintServerSim, StatusRequestV1CarriesTheReceiveSizeAndTheGaps) {
    // A printer that does not check reservations answers these two by datagram too.
    Start({"--rida", "1", "--alive-interval", "0", "--set",
           R"({"lumo_version":"1.0","state":{"status":16,"changed":2,"reservation":false},)"
           R"("buffer":{"v1_bytes":100000}})"});
    std::string addr = mySim.Address(0);
    UdpClient client;
    ASSERT_TRUE(client.SendTo(addr, 10260, FromHex("10 02 a0e00400 a0a20400")));
    auto answer = client.Receive(10s, addr);
    ASSERT_TRUE(answer);
    // 0x11, count, two bytes; each record, its receive size where it has one, two bytes.
    EXPECT_EQ(ToHex(answer->bytes), ToHex(FromHex("11 02 0000"
                                                  "a0e0 0600 10 02 a0860100 0000"
                                                  "a0a2 0600 10 00 a0860100 0000")));
}

TEST_F(PrintServerSim, DeviceRequestGetsTheText) {
    Start({"--alive-interval", "0", "--set", R"({"device_text":"HELLO"})"});
    std::string addr = mySim.Address(0);
    UdpClient client;
    ASSERT_TRUE(client.SendTo(addr, 10260, FromHex("30 03 00 14 28 02 00 02 04")));
    auto answer = client.Receive(10s, addr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(answer->bytes), ToHex(Cat({FromHex("31 03 00 07 00 02 04"), Text("HELLO")})));
}

TEST_F(PrintServerSim, PrintSessionV2RecordsTheJobAndAnswersOnTheSession) {
    Start({"--alive-interval", "0", "--set",
           R"({"push":{"codes":[]},"state":{"status":16,"aux":3}})"});
    std::string addr = mySim.Address(0);
    TcpClient session;
    ASSERT_EQ(session.Connect(addr, 10260), 0);
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 2, FromHex("a0a20400"))));
    EXPECT_EQ(ToHex(session.Read(9)), ToHex(FromHex("26 0600 a0a2 0600 10 00")));
    // The job's bytes as print-data records (code 0xC080), one a message, but for one
    // record whose second half comes in the next message.
    Bytes first = Pattern(300, 1), second = Pattern(1000, 9);
    Bytes message = PrintMessage(0x22, 1, PrintRecord(first));
    EXPECT_EQ(ToHex(Bytes(message.begin(), message.begin() + 8)), "2201300180c03001");
    ASSERT_TRUE(session.Send(message));
    Bytes split = PrintRecord(second);
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 1, Bytes(split.begin(), split.begin() + 500))));
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 1, Bytes(split.begin() + 500, split.end()))));
    // 297 messages of one byte more: the received count runs past 255.
    Bytes tail, wire = Cat({PrintRecord(first), split});
    for (int i = 0; i < 297; ++i) {
        tail.push_back(static_cast<uint8_t>(i));
        Bytes record = PrintRecord({static_cast<uint8_t>(i)});
        wire.insert(wire.end(), record.begin(), record.end());
        ASSERT_TRUE(session.Send(PrintMessage(0x22, 1, record)));
    }
    ASSERT_TRUE(session.Send({0x24}));
    EXPECT_EQ(ToHex(session.Read(1)), "25");
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 2, FromHex("a0e00400"))));
    // Free blocks 32 (the printer takes them at once), received 300 modulo 256 = 44.
    EXPECT_EQ(ToHex(session.Read(15)), ToHex(FromHex("26 0c00 a0e0 0c00 10 00 03 20 0000 2c 00")));
    ASSERT_TRUE(session.Send(FromHex("23 01 00 00")));
    session.ShutdownWrite();
    EXPECT_EQ(session.WaitForEnd(10s), 0);

    size_t at = 0;
    Json job = Next("job", &at, 0);
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job["bytes"], wire.size());
    EXPECT_EQ(job["crc32"], Crc32Of(wire));
    EXPECT_EQ(job["messages"], 300);
    Bytes payload = Cat({first, second, tail});
    EXPECT_EQ(job["records"], 299);
    EXPECT_EQ(job["payload_bytes"], payload.size());
    EXPECT_EQ(job["payload_crc32"], Crc32Of(payload));
    EXPECT_EQ(job["stray_bytes"], 0);
    EXPECT_EQ(job["unreserved_messages"], 0);
    EXPECT_EQ(job["end"], "eoj");
    Json request = mySim.WaitFor([](const Json& e) {
        return e.value("msg", "") == "request" && e.value("hex", "") == "a0e00400";
    });
    EXPECT_FALSE(request.is_null());
}

TEST_F(PrintServerSim, FullReceiveBufferStopsReadingUntilABlockFrees) {
    Start({"--alive-interval", "0", "--set",
           R"({"push":{"codes":[]},"buffer":{"blocks":2,"paused":true}})"});
    std::string addr = mySim.Address(0);
    TcpClient session;
    ASSERT_EQ(session.Connect(addr, 10260), 0);
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 2, FromHex("a0a20400"))));
    EXPECT_EQ(session.Read(9).size(), 9u);
    Bytes basic = PrintMessage(0x22, 2, FromHex("a0e00400"));
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 1, Pattern(100, 1))));
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 1, Pattern(100, 2))));
    ASSERT_TRUE(session.Send(basic));
    // Both blocks taken, none free (the printer says it takes no more), two received.
    EXPECT_EQ(ToHex(session.Read(15)), ToHex(FromHex("26 0c00 a0e0 0c00 0c 00 00 00 0000 02 00")));
    // The third message finds no room: the request behind it waits with it.
    ASSERT_TRUE(session.Send(PrintMessage(0x22, 1, Pattern(100, 3))));
    ASSERT_TRUE(session.Send(basic));
    bool waiting = false;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !waiting && std::chrono::steady_clock::now() < end;)
        waiting =
            Ok({{"cmd", "status"}})["servers"][0]["sessions"][0].value("waiting_for_room", false);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(session.Read(1, 100ms).empty());
    // The printer takes its blocks again: the third message goes in, then the request.
    Ok({{"cmd", "set"}, {"config", {{"buffer", {{"paused", false}}}}}});
    EXPECT_EQ(ToHex(session.Read(15)), ToHex(FromHex("26 0c00 a0e0 0c00 00 00 00 02 0000 03 00")));
}

TEST_F(PrintServerSim, PrintSessionV1AnswersUnframedWithTheReceiveSize) {
    Start({"--rida", "1", "--alive-interval", "0", "--set",
           R"({"lumo_version":"1.0","push":{"codes":[]},"state":{"status":16},)"
           R"("buffer":{"v1_bytes":100000}})"});
    std::string addr = mySim.Address(0);
    TcpClient session;
    ASSERT_EQ(session.Connect(addr, 10260), 0);
    ASSERT_TRUE(session.Send(PrintMessage(0x00, 2, FromHex("a0a20400"))));
    EXPECT_EQ(ToHex(session.Read(10)), ToHex(FromHex("a0a2 0600 10 00 a0860100")));
    Bytes data = Pattern(500, 4);
    ASSERT_TRUE(session.Send(PrintMessage(0x00, 1, data)));
    ASSERT_TRUE(session.Send(PrintMessage(0x00, 2, FromHex("a0e00400"))));
    // The short basic status, then the size of the receive buffer in bytes.
    EXPECT_EQ(ToHex(session.Read(10)), ToHex(FromHex("a0e0 0600 10 00 a0860100")));
    ASSERT_TRUE(session.Send(FromHex("01 01 00 00")));
    session.ShutdownWrite();
    EXPECT_EQ(session.WaitForEnd(10s), 0);
    size_t at = 0;
    Json job = Next("job", &at, 0);
    EXPECT_EQ(job["bytes"], 500);
    EXPECT_EQ(job["crc32"], Crc32Of(data));
    EXPECT_EQ(job["end"], "eoj");
    // Bytes that are not print-data records are no payload of the job.
    EXPECT_EQ(job["records"], 0);
    EXPECT_EQ(job["payload_bytes"], 0);
    EXPECT_EQ(job["stray_bytes"], 500);
    EXPECT_EQ(job["stray_head"], ToHex(Bytes(data.begin(), data.begin() + 4)));
}

TEST_F(PrintServerSim, PushesStatusWhenASessionOpens) {
    Start({"--alive-interval", "0", "--set",
           R"({"push":{"codes":["a0a1"],"interval_ms":0},"state":{"status":1,"changed":2}})"});
    TcpClient session;
    ASSERT_EQ(session.Connect(mySim.Address(0), 10260), 0);
    EXPECT_EQ(ToHex(session.Read(9)), ToHex(FromHex("26 0600 a1a0 0600 01 02")));
}

TEST_F(PrintServerSim, RawPortTakesTheJobUntilThePeerCloses) {
    Start({"--alive-interval", "0", "--raw-port", "9100"});
    TcpClient raw;
    ASSERT_EQ(raw.Connect(mySim.Address(0), 9100), 0);
    Bytes data = Pattern(200000, 3);
    ASSERT_TRUE(raw.Send(data));
    raw.ShutdownWrite();
    EXPECT_EQ(raw.WaitForEnd(10s), 0);
    size_t at = 0;
    Json job = Next("job", &at, 0);
    EXPECT_EQ(job["kind"], "raw");
    EXPECT_EQ(job["bytes"], data.size());
    EXPECT_EQ(job["crc32"], Crc32Of(data));
    EXPECT_EQ(job["end"], "closed");
    Json jobs = Ok({{"cmd", "jobs"}})["jobs"];
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["crc32"], Crc32Of(data));
}

TEST_F(PrintServerSim, UnsolicitedAliveBroadcasts) {
    UdpClient listener(10260, true);
    ASSERT_TRUE(listener.Ok());
    Start({"--alive-interval", "100"});
    std::string addr = mySim.Address(0);
    auto alive = listener.Receive(10s, addr);
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->fromPort, 10260);
    EXPECT_EQ(alive->bytes[0], 0x25);
    size_t at = 0;
    Json tx = Next("tx", &at, 0, 10260);
    EXPECT_EQ(tx["reason"], "interval");
    EXPECT_EQ(tx["to"], "255.255.255.255:10260");
}

// Datagram faults, one simulator changed between the cases through its control socket.
TEST_F(PrintServerSim, DatagramFaults) {
    Start({"--alive-interval", "0"});
    std::string addr = mySim.Address(0);
    UdpClient client;
    Bytes ping = FromHex("24 03 00 00 00");
    ASSERT_TRUE(client.SendTo(addr, 10260, ping));
    auto normal = client.Receive(10s, addr);
    ASSERT_TRUE(normal);
    Bytes status = FromHex("20 03 00 00 00 04 00 a0e00400");

    struct Case {
        const char* faults;
        Bytes request;
        std::function<void(const std::optional<UdpClient::Datagram>&)> check;
    };
    std::vector<Case> cases = {
        {R"({"truncate":60})", ping,
         [&](auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(ToHex(a->bytes),
                       ToHex(Bytes(normal->bytes.begin(), normal->bytes.begin() + 60)));
         }},
        {R"({"version":7})", ping,
         [&](auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(a->bytes[1], 7);
         }},
        {R"({"malform":"code"})", ping,
         [&](auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(a->bytes[0], 0x27);
         }},
        {R"({"malform":"length"})", status,
         [&](auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(a->bytes[3], 12 + 100);
         }},
        {R"({"malform":"record_zero"})", status,
         [&](auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(ToHex(Bytes(a->bytes.begin() + 5, a->bytes.begin() + 9)), "a0e00000");
         }},
        {R"({"silent":["status"]})", ping, [&](auto& a) { EXPECT_TRUE(a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Ok({{"cmd", "clear_faults"}});
        Ok({{"cmd", "set"}, {"config", {{"faults", Json::parse(c.faults)}}}});
        ASSERT_TRUE(client.SendTo(addr, 10260, c.request));
        c.check(client.Receive(10s, addr));
    }

    // Silence and dropped requests: the drop event says so, and nothing came.
    Ok({{"cmd", "clear_faults"}});
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"silent", true}}}}}});
    size_t at = mySim.EventCount();
    ASSERT_TRUE(client.SendTo(addr, 10260, ping));
    EXPECT_EQ(Next("drop", &at, 0, client.Port())["reason"], "silent");
    EXPECT_FALSE(client.Receive(50ms, addr));

    Ok({{"cmd", "clear_faults"}});
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"drop_first", 2}}}}}});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.SendTo(addr, 10260, ping));
    EXPECT_EQ(Next("drop", &at, 0, client.Port())["reason"], "drop_first");
    EXPECT_EQ(Next("drop", &at, 0, client.Port())["reason"], "drop_first");
    EXPECT_TRUE(client.Receive(10s, addr));
    EXPECT_FALSE(client.Receive(50ms, addr));

    // A late answer leaves at least the delay after its request (machine time).
    Ok({{"cmd", "clear_faults"}});
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"delay_ms", 300}}}}}});
    at = mySim.EventCount();
    ASSERT_TRUE(client.SendTo(addr, 10260, ping));
    EXPECT_TRUE(client.Receive(10s, addr));
    Json rx = Next("rx", &at, 0, client.Port()), tx = Next("tx", &at, 0, client.Port());
    EXPECT_GE(tx["t"].get<double>() - rx["t"].get<double>(), 300.0);
}

TEST_F(PrintServerSim, ConnectionFaults) {
    Start(
        {"--alive-interval", "0", "--raw-port", "9100", "--set", R"({"faults":{"tcp":"refuse"}})"});
    std::string addr = mySim.Address(0);
    {
        TcpClient c;
        EXPECT_EQ(c.Connect(addr, 10260), ECONNREFUSED);
    }
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"tcp", "reset"}}}}}});
    {
        // The reset may come before the connect is seen to complete.
        TcpClient c;
        int end = c.Connect(addr, 10260);
        if (end == 0)
            end = c.WaitForEnd(10s);
        EXPECT_EQ(end, ECONNRESET);
    }
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"tcp", "no_read"}}}}}});
    {
        TcpClient c;
        ASSERT_EQ(c.Connect(addr, 9100), 0);
        size_t limit = 64u << 20;
        EXPECT_LT(c.Fill(limit), limit); // only what the socket buffers hold
        EXPECT_EQ(c.WaitForEnd(100ms), -1);
    }
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"tcp", "close"}, {"tcp_after", 1000}}}}}});
    {
        size_t at = mySim.EventCount();
        TcpClient c;
        ASSERT_EQ(c.Connect(addr, 9100), 0);
        ASSERT_TRUE(c.Send(Pattern(1500, 1)));
        int end = c.WaitForEnd(10s);
        EXPECT_TRUE(end == 0 || end == ECONNRESET) << end;
        Json job = Next("job", &at, 0);
        EXPECT_EQ(job["end"], "aborted");
        EXPECT_GE(job["bytes"].get<int>(), 1000);
    }
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"tcp", "no_close"}}}}}});
    {
        TcpClient c;
        ASSERT_EQ(c.Connect(addr, 9100), 0);
        ASSERT_TRUE(c.Send(Pattern(10, 1)));
        c.ShutdownWrite();
        size_t at = 0;
        EXPECT_FALSE(
            mySim
                .WaitFor([](const Json& e) { return e.value("ev", "") == "session_linger"; }, 10s,
                         &at)
                .is_null());
        EXPECT_EQ(c.WaitForEnd(100ms), -1); // the printer never closes
    }
}

// Faults of the answer records, one server changed between the cases.
TEST_F(PrintServerSim, AnswerFaultsShapeTheRecords) {
    Start({"--alive-interval", "0", "--set", R"({"push":{"codes":[],"interval_ms":0}})"});
    LumoClient client(2);
    ASSERT_TRUE(Reserved(client));
    std::string zeros8 = "0000000000000000";
    struct Case {
        const char* faults;
        const char* request;
        std::string answer; // the print status response
    };
    const Case cases[] = {
        // A short basic status from a RIDA V2 server, a cut extended status 2 and
        // printer information, an overlong extended status 2.
        {R"({"record_length":{"e0a0":6}})", "a0e00400", "26 0600 a0e0 0600 00 00"},
        {R"({"record_length":{"a0a8":20}})", "a8a00400",
         "26 1400 a8a0 1400 00 00 00 20 0000 00 00" + zeros8},
        {R"({"record_length":{"a1a1":10}})", "a1a10400", "26 0a00 a1a1 0a00 00 00 0000 0000"},
        {R"({"record_length":{"a0a8":40}})", "a8a00400",
         "26 2800 a8a0 2800 00 00 00 20 0000 00 00" + zeros8 + zeros8 + "0000" + zeros8 + "0000"},
        // Two errors in one packet, by code and by name.
        {R"({"two_errors":[138,139]})", "a1a00400 a2a00400 a3a00400",
         "26 1200 a1a0 0600 8a 00 a2a0 0600 8b 00 a3a0 0600 00 00"},
        {R"({"two_errors":["paper_out","offline"]})", "a1a00400 a2a00400",
         "26 0c00 a1a0 0600 8b 00 a2a0 0600 8c 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Ok({{"cmd", "clear_faults"}});
        Ok({{"cmd", "set"}, {"config", {{"faults", Json::parse(c.faults)}}}});
        ASSERT_TRUE(client.SendRequest(FromHex(c.request)));
        Bytes expected = FromHex(c.answer);
        EXPECT_EQ(ToHex(client.Tcp().Read(expected.size())), ToHex(expected));
    }
    // The two errors came once: the next packet is whole again.
    auto again = client.Ask(FromHex("a1a00400 a2a00400"));
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0].Status(), 0);
    EXPECT_EQ((*again)[1].Status(), 0);
    size_t at = 0;
    EXPECT_EQ(Next("fault", &at, 0)["errors"], Json::array({138, 139}));

    // A silent session answers nothing, and still takes the job's data.
    Ok({{"cmd", "clear_faults"}});
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"session_silent", true}}}}}});
    ASSERT_TRUE(client.SendRequest(FromHex("a0e00400")));
    ASSERT_TRUE(client.SendRecord(Pattern(10, 1)));
    EXPECT_TRUE(client.Tcp().Read(1, 100ms).empty());
    Ok({{"cmd", "clear_faults"}});
    auto after = client.Ask(FromHex("a0e00400"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->front().bytes[10], 1); // the block came in
}

TEST_F(PrintServerSim, ARidaV1StreamCanLackTheSizeFieldAtItsEnd) {
    Start({"--rida", "1", "--alive-interval", "0", "--set",
           R"({"lumo_version":"1.0","push":{"codes":[]},"buffer":{"v1_bytes":100000}})"});
    LumoClient client(1);
    ASSERT_EQ(client.Connect(mySim.Address(0)), 0);
    ASSERT_TRUE(client.SendRequest(FromHex("a0a20400")));
    EXPECT_EQ(ToHex(client.Tcp().Read(10)), ToHex(FromHex("a0a2 0600 00 00 a0860100")));
    Ok({{"cmd", "set"}, {"config", {{"faults", {{"omit_v1_field", true}}}}}});
    ASSERT_TRUE(client.SendRequest(FromHex("a1a00400 a0e00400")));
    ASSERT_TRUE(client.SendRequest(FromHex("a0e00400 a1a00400")));
    // Only the last record of each answer goes without it.
    EXPECT_EQ(ToHex(client.Tcp().Read(28)),
              ToHex(FromHex("a1a0 0600 00 00 a0e0 0600 00 00"
                            "a0e0 0600 00 00 a0860100 a1a0 0600 00 00")));
}

TEST_F(PrintServerSim, PrintPingsAndAlivesInTheSession) {
    Start({"--alive-interval", "0", "--set", R"({"push":{"codes":[],"ping_ms":20}})"});
    LumoClient client(2);
    ASSERT_EQ(client.Connect(mySim.Address(0)), 0);
    // Bounded: the pings come every 20 ms.
    for (int i = 0; i < 100 && client.PingsAnswered() < 2; ++i)
        client.Next(50ms);
    EXPECT_GE(client.PingsAnswered(), 2);
    Json alive = mySim.WaitFor([](const Json& e) {
        return e.value("ev", "") == "session_rx" && e.value("msg", "") == "print_alive";
    });
    EXPECT_EQ(alive["hex"], "25");
    // A print ping of the client is answered with print alive.
    ASSERT_TRUE(client.Tcp().Send({0x24}));
    Json answered = mySim.WaitFor([](const Json& e) {
        return e.value("ev", "") == "session_tx" && e.value("msg", "") == "print_alive";
    });
    EXPECT_TRUE(answered.is_object());
}

// A status response that another socket sends as if it came from the printer: from the
// printer's own address but another port, or from another address (here that of a
// second server) with the printer's answer.
TEST_F(PrintServerSim, AStatusDatagramFromAnotherSenderClaimsThePrintersAddress) {
    Start({"--alive-interval", "0", "--count", "2", "--set", R"({"state":{"status":16}})"});
    std::string addr = mySim.Address(0), other = mySim.Address(1);
    UdpClient client;
    EXPECT_FALSE(mySim.Command({{"cmd", "spoof"}}).value("ok", true)); // nobody asked yet
    ASSERT_TRUE(client.SendTo(addr, 10260, FromHex("20 03 00 0000 0400 a1a00400")));
    auto real = client.Receive(10s, addr);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->fromPort, 10260);

    Ok({{"cmd", "spoof"}, {"servers", 0}});
    auto spoofed = client.Receive(10s, addr);
    ASSERT_TRUE(spoofed);
    EXPECT_NE(spoofed->fromPort, 10260);
    EXPECT_EQ(ToHex(Bytes(spoofed->bytes.begin(), spoofed->bytes.begin() + 11)),
              "2103001e00a8a01e001000");

    Ok({{"cmd", "spoof"},
        {"servers", 0},
        {"from", other},
        {"from_port", 10260},
        {"hex", "2103000600a1a006008a00"}});
    auto foreign = client.Receive(10s, other);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->fromPort, 10260);
    EXPECT_EQ(ToHex(foreign->bytes), "2103000600a1a006008a00");
    size_t at = 0;
    Json e = Next("spoof", &at, 0);
    EXPECT_EQ(e["to"], addr + ":" + std::to_string(client.Port())); // where the request came from
    EXPECT_EQ(e["hex"], ToHex(spoofed->bytes));
    EXPECT_EQ(Next("spoof", &at, 0)["from"], other + ":10260");
}

TEST_F(PrintServerSim, ControlRejectsBadChangesWhole) {
    Start({"--count", "2", "--alive-interval", "0"});
    Json reply =
        mySim.Command({{"cmd", "set"}, {"config", {{"state", {{"status", 7}}}, {"nonsense", 1}}}});
    EXPECT_FALSE(reply.value("ok", true));
    EXPECT_NE(reply["error"].get<std::string>().find("nonsense"), std::string::npos);
    Json status = Ok({{"cmd", "status"}, {"servers", mySim.Address(1)}});
    ASSERT_EQ(status["servers"].size(), 1u);
    EXPECT_EQ(status["servers"][0]["config"]["state"]["status"], 0);
    EXPECT_FALSE(mySim.Command({{"cmd", "status"}, {"servers", {5}}}).value("ok", true));
    EXPECT_FALSE(mySim.Command({{"cmd", "fly"}}).value("ok", true));
    EXPECT_EQ(mySim.Command({{"cmd", "ping"}, {"id", 42}})["id"], 42);
}

TEST_F(PrintServerSim, SimulatorsShareTheNetworkWithoutSharingAddresses) {
    SimProcess other;
    std::string error;
    ASSERT_TRUE(other.Start({"--count", "3", "--alive-interval", "0"}, &error)) << error;
    // A named address far from where the free ones are taken, so that no simulator of a
    // test running beside this one takes it when it is given back.
    std::string named = "198.18.250." + std::to_string(getpid() % 250 + 1);
    std::string file = Config({{"defaults", {{"alive_interval_ms", 0}}},
                               {"servers", {{{"address", named}}}},
                               {"count", 2}});
    Start({"--config", file});
    EXPECT_EQ(mySim.Address(0), named);
    std::set<std::string> addresses;
    for (size_t i = 0; i < 3; ++i) {
        addresses.insert(other.Address(i));
        addresses.insert(mySim.Address(i));
    }
    EXPECT_EQ(addresses.size(), 6u);
    // A named address that is taken is refused with one clear line.
    SimProcess third;
    EXPECT_FALSE(
        third.Start({"--alive-interval", "0", "--set", Json{{"address", named}}.dump()}, &error));
    EXPECT_NE(error.find("already on lan1"), std::string::npos) << error;

    // At exit the addresses are given back.
    EXPECT_EQ(mySim.Stop(), 0);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, named.c_str(), &a.sin_addr);
    EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(errno, EADDRNOTAVAIL);
    close(fd);
}

// Whether an address is on an interface of this network (one that is not cannot be bound).
bool AddressIsUp(const std::string& address) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return bound;
}

// Ctrl-C, a service manager's SIGTERM and a closed terminal's SIGHUP all stop the
// simulator as a quit command does: the exit event, exit code 0, the addresses given back.
TEST_F(PrintServerSim, StopSignalsEndItCleanly) {
    const std::pair<int, const char*> signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [number, name] : signals) {
        SCOPED_TRACE(name);
        // Far from where free addresses are taken: no simulator beside this one takes it.
        std::string named = "198.18.251." + std::to_string(getpid() % 250 + 1);
        SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.Start({"--alive-interval", "0", "--set", Json{{"address", named}}.dump()},
                              &error))
            << error;
        ASSERT_TRUE(AddressIsUp(named));
        ASSERT_EQ(kill(sim.Pid(), number), 0);
        EXPECT_EQ(sim.WaitExit(10s), 0) << sim.Stderr();
        Json exit = sim.WaitFor([](const Json& e) { return e.value("ev", "") == "exit"; }, 0s);
        EXPECT_EQ(exit.value("reason", ""), name);
        EXPECT_FALSE(AddressIsUp(named));
    }
}

// Bad command lines end with exit code 2 and one line on standard error.
TEST_F(PrintServerSim, BadArgumentsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--rida", "3"},
        {"--set", R"({"faults":{"tcp":"explode"}})"},
        {"--set", R"({"state":{"extended":"0102"}})"},
        {"--set", "not json"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(err[1], 2);
            std::vector<std::string> all = {SimProcess::ProgramPath()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(err[1]);
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(err[0], buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

} // namespace
} // namespace lumo::printserver
