// The printer's answers as a client reads them off the wire, for every pairing of the
// print server's RIDA version and the printer's Lumo version, in the session and the
// datagram layouts; the unit's reservation and the printer's errors.
#include "LumoClient.h"
#include "PrintServerSim.h"

#include <gtest/gtest.h>

namespace lumo::printserver {
namespace {

using namespace std::chrono_literals;
using Json = SimProcess::Json;

// Four printers of one state, behind print servers of both RIDA versions, of both Lumo
// versions; 20 receive blocks whose received count starts at 200.
Json FourPrinters() {
    return {{"defaults",
             {{"alive_interval_ms", 0},
              {"push", {{"codes", Json::array()}, {"interval_ms", 0}}},
              {"state",
               {{"status", 0x10},
                {"changed", 0x05},
                {"aux", 0x33},
                {"info_flags", 0x0C},
                {"clear_changed_on_read", false},
                {"extended", "0102030405060708090a0b0c0d0e0f101112"}}},
              {"buffer", {{"blocks", 20}, {"received_start", 200}, {"v1_bytes", 100000}}}}},
            {"servers",
             {{{"rida", 2}, {"lumo_version", "2.1"}},
              {{"rida", 2}, {"lumo_version", "1.0"}},
              {{"rida", 1}, {"lumo_version", "2.1"}},
              {{"rida", 1}, {"lumo_version", "1.0"}}}}};
}

const char* kExtended = "0102030405060708090a0b0c0d0e0f101112";

// Basic status, extended status 2, extended status, input status, printer information,
// jam status, a parameterised command (0xA1A2 with 07), an unknown code (0x9000).
const char* kSessionRequest = "a0e00400 a8a00400 a0a00400 a1a00400 a1a10400 a3a20400 a2a1050007 "
                              "00900400";

// The answers to kSessionRequest after one block of print data (received count 201).
std::string SessionAnswer(bool ridaV1, bool lumoV1) {
    std::string aux = lumoV1 ? "00" : "33";
    // A RIDA V2 server writes its free blocks and received count; a RIDA V1 server has
    // neither.
    std::string nic = ridaV1 ? aux + "00 0000 00 00" : aux + "14 0000 c9 00";
    std::string basic = ridaV1 && lumoV1 ? "a0e0 0600 10 05" : "a0e0 0c00 10 05" + nic;
    if (ridaV1)
        basic += "a0860100"; // the receive buffer's size in bytes, 100000
    std::string extended2 =
        ridaV1 && lumoV1 ? "a8a0 0600 80 00" : "a8a0 1e00 10 05" + nic + kExtended;
    return basic + extended2 + "a0a0 1800 10 05" + kExtended + // extended status
           "a1a0 0600 10 05"                                   // input status
           "a1a1 1000 10 00 0000000000000000 0c 00"            // printer info, byte 14
           "a3a2 0700 10 00 00"                                // jam status: none
           "a2a1 0600 10 07"                                   // its parameter echoed
           "0090 0600 80 00";                                  // unknown
}

class PrinterLayouts : public PrintServerSim {};

TEST_F(PrinterLayouts, SessionAnswersOfEveryVersionPairing) {
    Start({"--config", Config(FourPrinters())});
    struct Case {
        int server;
        bool ridaV1, lumoV1;
    };
    for (const Case& c :
         {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        SCOPED_TRACE(c.server);
        LumoClient client(c.ridaV1 ? 1 : 2);
        ASSERT_EQ(client.Connect(mySim.Address(static_cast<size_t>(c.server))), 0);
        ASSERT_TRUE(client.SendRequest(FromHex("a0a20400")));
        std::string reserved = c.ridaV1 ? "a0a2 0600 10 00 a0860100" : "26 0600 a0a2 0600 10 00";
        EXPECT_EQ(ToHex(client.Tcp().Read(FromHex(reserved).size())), ToHex(FromHex(reserved)));
        ASSERT_TRUE(client.SendRecord(Pattern(10, 1)));
        ASSERT_TRUE(client.SendRequest(FromHex(kSessionRequest)));
        Bytes expected = FromHex(SessionAnswer(c.ridaV1, c.lumoV1));
        if (!c.ridaV1) // one print status response around the records
            expected = Cat({{0x26, static_cast<uint8_t>(expected.size()), 0}, expected});
        EXPECT_EQ(ToHex(client.Tcp().Read(expected.size())), ToHex(expected));
    }
}

TEST_F(PrinterLayouts, DatagramAnswersOfEveryVersionPairing) {
    Start({"--config", Config(FourPrinters())});
    UdpClient udp;
    const std::string records = "a0e00400 a8a00400 a0a00400 a1a00400";
    // A datagram holds no reservation: its basic status is refused, in its whole layout.
    std::string v2nic = "14 0000 c8 00";
    struct Case {
        int server;
        std::string request, answer;
    };
    std::vector<Case> cases = {
        {0, "20 03 00 5000 1000" + records,
         "21 03 00 4800 a0e0 0c00 88 05 33" + v2nic + "a8a0 1e00 10 05 33" + v2nic + kExtended +
             "a0a0 1800 10 05" + kExtended + "a1a0 0600 10 05"},
        {1, "20 03 00 5000 1000" + records,
         "21 03 00 4800 a0e0 0c00 88 05 00" + v2nic + "a8a0 1e00 10 05 00" + v2nic + kExtended +
             "a0a0 1800 10 05" + kExtended + "a1a0 0600 10 05"},
        // RIDA V1: 11, the record count, two bytes; each record, its size field where it
        // has one, two bytes.
        {2, "10 04" + records,
         "11 04 0000 a0e0 0c00 88 05 33 00 0000 00 00 a0860100 0000"
         "a8a0 1e00 10 05 33 00 0000 00 00" +
             std::string(kExtended) + "0000 a0a0 1800 10 05" + kExtended +
             "0000 a1a0 0600 10 05 0000"},
        {3, "10 04" + records,
         "11 04 0000 a0e0 0600 88 05 a0860100 0000 a8a0 0600 80 00 0000 a0a0 1800 10 05" +
             std::string(kExtended) + "0000 a1a0 0600 10 05 0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        std::string addr = mySim.Address(static_cast<size_t>(c.server));
        ASSERT_TRUE(udp.SendTo(addr, 10260, FromHex(c.request)));
        auto answer = udp.Receive(10s, addr);
        ASSERT_TRUE(answer);
        EXPECT_EQ(ToHex(answer->bytes), ToHex(FromHex(c.answer)));
    }
}

TEST_F(PrinterLayouts, TheUnitIsReservedByOneSessionAtATime) {
    Start({"--alive-interval", "0", "--set", R"({"push":{"codes":[],"interval_ms":0}})"});
    std::string addr = mySim.Address(0);
    LumoClient first(2), second(2);
    ASSERT_EQ(first.Connect(addr), 0);
    ASSERT_EQ(second.Connect(addr), 0);
    auto status = [](std::optional<LumoClient::Answer> a) {
        return a && !a->empty() ? a->front().Status() : -1;
    };
    const Bytes reserve = FromHex("a0a20400"), release = FromHex("a9e00400"),
                basic = FromHex("a0e00400"), online = FromHex("a5e00400");
    // Nobody has reserved: the printer-control commands are refused, status queries not.
    EXPECT_EQ(status(first.Ask(basic)), 0x88);
    EXPECT_EQ(status(first.Ask(online)), 0x88);
    EXPECT_EQ(status(first.Ask(FromHex("a8a00400"))), 0);
    EXPECT_EQ(status(first.Ask(reserve)), 0);
    EXPECT_EQ(status(first.Ask(reserve)), 0); // again: it is already this session's
    EXPECT_EQ(status(first.Ask(basic)), 0);
    // The other session finds the unit taken.
    EXPECT_EQ(status(second.Ask(reserve)), 0x89);
    EXPECT_EQ(status(second.Ask(basic)), 0x88);
    EXPECT_EQ(status(second.Ask(release)), 0x88);
    // Print data of a session that has not reserved is taken all the same, and counted.
    ASSERT_TRUE(second.SendRecord(Pattern(20, 1)));
    ASSERT_TRUE(second.EndOfJob());
    size_t at = 0;
    Json job = Next("job", &at, 0);
    EXPECT_EQ(job["payload_bytes"], 20);
    EXPECT_EQ(job["unreserved_messages"], 1);
    // The operator takes the reservation away: the holder is refused from then on.
    Json released = Ok({{"cmd", "release"}});
    EXPECT_EQ(released["released"], Json::array({0}));
    EXPECT_EQ(status(first.Ask(basic)), 0x88);
    EXPECT_EQ(status(second.Ask(reserve)), 0);
    EXPECT_EQ(status(second.Ask(release)), 0);
    EXPECT_EQ(status(first.Ask(reserve)), 0);
    // A session that ends gives its reservation back.
    first.Tcp().ShutdownWrite();
    EXPECT_EQ(first.Tcp().WaitForEnd(10s), 0);
    Json freed = mySim.WaitFor([](const Json& e) {
        return e.value("ev", "") == "reservation" && e.value("reason", "") == "session_closed";
    });
    EXPECT_FALSE(freed.is_null());
    EXPECT_EQ(status(second.Ask(reserve)), 0);
    // Every step is in the log: reserved, refused (with its error and the holder), released.
    std::vector<std::string> actions;
    size_t from = 0;
    for (int i = 0; i < 14; ++i) {
        Json e = mySim.WaitFor([](const Json& e) { return e.value("ev", "") == "reservation"; },
                               10s, &from);
        if (e.is_null())
            break;
        actions.push_back(e.value("action", "") + ":" + std::to_string(e.value("error", 0)));
    }
    EXPECT_EQ(actions, (std::vector<std::string>{
                           "refused:136", "refused:136", "reserved:0", "reserved:0", "refused:137",
                           "refused:136", "refused:136", "released:0", "refused:136", "reserved:0",
                           "released:0", "reserved:0", "released:0", "reserved:0"}));
}

// A jam mid-job: every answer carries the error, the engine stops with the blocks it
// holds, the jam status says so; the operator clears it and the engine goes on.
TEST_F(PrinterLayouts, AJamStopsTheEngineUntilItIsCleared) {
    Start({"--alive-interval", "0", "--set",
           R"({"push":{"codes":[],"interval_ms":0},"buffer":{"blocks":4,"drain_ms":1}})"});
    LumoClient client(2);
    ASSERT_TRUE(Reserved(client));
    Ok({{"cmd", "error"}, {"error", "jam"}});
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(client.SendRecord(Pattern(100, static_cast<uint8_t>(i))));
    auto answer = client.Ask(FromHex("a0e00400 a3a20400 a1a00400"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 3u);
    // The four blocks stay: none free; the status byte is the error code.
    EXPECT_EQ(ToHex((*answer)[0].bytes), "a0e00c008a01000000000400");
    EXPECT_EQ(ToHex((*answer)[1].bytes), "a3a207008a0001");
    EXPECT_EQ(ToHex((*answer)[2].bytes), "a1a006008a01");
    Json status = Ok({{"cmd", "status"}})["servers"][0];
    EXPECT_EQ(status["printer"]["error"], "jam");
    EXPECT_EQ(status["buffer"]["printed"], 0);
    Ok({{"cmd", "clear_error"}});
    // The engine prints the four blocks; the error is gone from the answers.
    ASSERT_TRUE(mySim
                    .WaitFor([](const Json& e) {
                        return e.value("ev", "") == "engine" && !e.value("printing", true) &&
                               e.value("printed", 0) == 4;
                    })
                    .is_object());
    answer = client.Ask(FromHex("a0e00400"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(answer->front().bytes), "a0e00c000001000400000400");
    std::vector<std::string> changes;
    size_t from = 0;
    for (int i = 0; i < 2; ++i) {
        Json e =
            mySim.WaitFor([](const Json& e) { return e.value("ev", "") == "printer"; }, 10s, &from);
        if (e.is_null())
            break;
        changes.push_back(e.value("was", "") + ">" + e.value("error", ""));
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"none>jam", "jam>none"}));
}

TEST_F(PrinterLayouts, GoingOfflineIsAnErrorUntilTheHostTakesItOnlineAgain) {
    Start({"--alive-interval", "0", "--set", R"({"push":{"codes":[],"interval_ms":0}})"});
    LumoClient client(2);
    ASSERT_TRUE(Reserved(client));
    auto answer = client.Ask(FromHex("a6e00400"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(answer->front().bytes), "a6e006000000"); // the command is done
    answer = client.Ask(FromHex("a0e00400"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->front().Status(), 0x8C);
    EXPECT_EQ(answer->front().bytes[5], 0x01); // the extended status changed
    answer = client.Ask(FromHex("a5e00400 a0e00400"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 2u);
    EXPECT_EQ((*answer)[0].Status(), 0x8C); // answered while still offline
    EXPECT_EQ((*answer)[1].Status(), 0x00);
}

} // namespace
} // namespace lumo::printserver
