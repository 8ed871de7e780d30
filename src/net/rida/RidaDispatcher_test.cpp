// The datagram dispatchers: what each kind of datagram does (a table of good and bad
// ones, straight through DispatchMessage), and over real sockets the listening threads,
// two monitor instances side by side, device responses, stopping and failing receives.
#include "SimProcess.h"
#include "WireClient.h"
#include "foundation/ThreadMonitorLock.h"
#include "net/rida/DeviceResponse.h"
#include "net/rida/RidaDispatcher.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "net/rida/RidaNet.h"
#include "net/rida/RidaPacket.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/UnicastPort.h"
#include "printers/AddressMgr.h"
#include "printers/PrinterMgr.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/Note.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"
#include "winhost/faults.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using lumo::printserver::Bytes;
using lumo::printserver::FromHex;
using lumo::printserver::SimProcess;
using lumo::printserver::ToHex;
using lumo::printserver::UdpClient;
using lumo::test::LogCapture;
using lumo::test::MonitorNet;
using lumo::test::RecordingSink;
using lumo::test::StartSimulator;
using lumo::test::WaitUntil;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Net::Rida::RidaDispatcher;
using PmDll::Net::Rida::RidaPacket;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;

Bytes Zeros(size_t n) {
    return Bytes(n, 0);
}

// An alive V2 of the given length: versions LUMOv 2.1, LUMOProt 2.0, RIDA 3.4, raw port
// 9100, name "  LUMO-7 " (blanks around it).
Bytes AliveV2(size_t aLength, uint8_t aByte1 = 3) {
    Bytes b = Zeros(aLength);
    b[0] = 0x25;
    b[1] = aByte1;
    if (aLength > 2)
        b[2] = 4;
    const char name[] = "  LUMO-7 ";
    for (size_t i = 0; i < sizeof name - 1 && 9 + i < aLength; ++i)
        b[9 + i] = static_cast<uint8_t>(name[i]);
    if (aLength > 0x3E) {
        b[0x38] = 2, b[0x39] = 1, b[0x3A] = 2, b[0x3B] = 0;
        b[0x3D] = 0x8C, b[0x3E] = 0x23;
    }
    return b;
}

// An alive V1 that promises aCount entries and holds aHeld.
Bytes AliveV1(uint8_t aCount, size_t aHeld, uint8_t aByte1 = 1) {
    Bytes b = Zeros(aHeld == 0 ? 79 : 84 + 37 * aHeld);
    b[0] = 0x03;
    b[1] = aByte1;
    b[78] = aCount;
    for (size_t i = 0; i < aHeld; ++i) {
        std::string name = i == 0 ? "SIXTEEN-CHARS-XY" : "P" + std::to_string(i);
        std::copy(name.begin(), name.end(), b.begin() + 84 + 37 * i);
    }
    return b;
}

enum class Effect { None, Ping, Printer, StatusV2, StatusV1, Device };

struct DatagramCase {
    const char* name;
    Bytes bytes;
    Effect effect;
    size_t count = 0;        // printer updates, payload bytes, device answer bytes
    std::string detail = ""; // versions of the record, or the payload/answer in hex
};

void PrintTo(const DatagramCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DatagramCase> Cases() {
    Bytes device = FromHex("31 03 00 07 00 02 04 41 42 43 44 45");
    return {
        {"PingV1", FromHex("02"), Effect::Ping},
        {"PingV2", FromHex("24 03 00 50 c3"), Effect::Ping},
        {"PingV2Short", FromHex("24 03 00 50"), Effect::None},
        {"PingV2WrongVersion", FromHex("24 02 00 50 c3"), Effect::None},
        {"AliveV2", AliveV2(88), Effect::Printer, 1, "raw 9100 CP(2.0) W(3.4)"},
        {"AliveV2Longer", AliveV2(300), Effect::Printer, 1, "raw 9100 CP(2.0) W(3.4)"},
        {"AliveV2Short", AliveV2(87), Effect::None},
        {"AliveV2WrongVersion", AliveV2(88, 2), Effect::None},
        {"AliveV1", AliveV1(2, 2), Effect::Printer, 2, "raw 0 CP(1.0) W(1.1)"},
        {"AliveV1PromisesMore", AliveV1(5, 1), Effect::Printer, 1, "raw 0 CP(1.0) W(1.1)"},
        {"AliveV1NoEntries", AliveV1(0, 0), Effect::None},
        {"AliveV1Short",
         [] {
             Bytes b = AliveV1(0, 0);
             b.pop_back();
             return b;
         }(),
         Effect::None},
        {"AliveV1WrongMarker", AliveV1(1, 1, 3), Effect::None},
        {"StatusV2", FromHex("21 03 00 02 00 aa bb"), Effect::StatusV2, 2, "aabb"},
        {"StatusV2ShorterLength", FromHex("21 03 00 01 00 aa bb"), Effect::StatusV2, 1, "aa"},
        {"StatusV2LongerThanHeld", FromHex("21 03 00 03 00 aa bb"), Effect::None},
        {"StatusV2Short", FromHex("21 03 00 00"), Effect::None},
        {"StatusV2WrongVersion", FromHex("21 02 00 00 00"), Effect::None},
        {"StatusV1", FromHex("11 02 00 00 a0 e0"), Effect::StatusV1, 4, "0000a0e0"},
        {"StatusV1Empty", FromHex("11 00"), Effect::StatusV1, 0, ""},
        {"StatusV1Short", FromHex("11"), Effect::None},
        {"Device", device, Effect::Device, 5, "4142434445"},
        {"DeviceEmptyText", FromHex("31 03 00 02 00 02 04"), Effect::Device, 0, ""},
        {"DeviceLength0", FromHex("31 03 00 00 00 02 04"), Effect::None},
        {"DeviceLength1", FromHex("31 03 00 01 00 02 04 41"), Effect::None},
        {"DeviceLongerThanHeld", FromHex("31 03 00 09 00 02 04 41 42 43 44 45"), Effect::None},
        {"DeviceWrongMarker", FromHex("31 03 00 07 00 02 05 41 42 43 44 45"), Effect::None},
        {"DeviceShort", FromHex("31 03 00 07"), Effect::None},
        {"DeviceWrongVersion", FromHex("31 02 00 07 00 02 04 41 42 43 44 45"), Effect::None},
        {"UnknownCode", FromHex("27 03 00 00 00 00 00"), Effect::None},
        {"RequestFromAnotherMonitor", FromHex("20 03 00 50 c3 00 00"), Effect::None},
        {"Empty", Bytes(), Effect::None},
    };
}

class DispatchTable : public ::testing::TestWithParam<DatagramCase> {
protected:
    void SetUp() override { lumo::test::InitPrinterTable(); }
};

TEST_P(DispatchTable, EachDatagramHasItsEffectAndNoOther) {
    const DatagramCase& c = GetParam();
    LogCapture log(2);
    RecordingSink sink;
    RidaDispatcher dispatcher(false, PrinterMgr::Instance(), &sink);
    RidaPacket packet(2048);
    std::copy(c.bytes.begin(), c.bytes.end(), packet.GetData());
    packet.SetLength(static_cast<DWORD>(c.bytes.size()));
    packet.Validate();
    const char* sender = "198.18.99.1";
    dispatcher.DispatchMessage(packet, RidaAddress(sender), 42);

    EXPECT_EQ(log.Contains("Ping from 198.18.99.1, PI 42"), c.effect == Effect::Ping) << log.Dump();
    std::vector<PmDll::Pm::Printer> printers = PrinterMgr::Instance().GetPrinters();
    ASSERT_EQ(printers.size(), c.effect == Effect::Printer ? 1u : 0u);
    if (c.effect == Effect::Printer) {
        const PmDll::Pm::Printer& p = printers.front();
        EXPECT_EQ(p.GetID().ToString(), sender);
        EXPECT_TRUE(p.IsRecentlyHeardFrom());
        char versions[64];
        std::snprintf(versions, sizeof versions, "raw %d CP(%d.%d) W(%d.%d)", p.GetRawPort(),
                      p.GetLumoMajor(), p.GetLumoMinor(), p.GetRidaMajor(), p.GetRidaMinor());
        EXPECT_EQ(versions, c.detail);
        EXPECT_EQ(log.Count("Updated 198.18.99.1") + log.Count("New Printer 198.18.99.1"), c.count);
    }
    std::vector<RecordingSink::Response> responses = sink.All();
    bool status = c.effect == Effect::StatusV1 || c.effect == Effect::StatusV2;
    ASSERT_EQ(responses.size(), status ? 1u : 0u);
    if (status) {
        EXPECT_EQ(responses[0].v1, c.effect == Effect::StatusV1);
        EXPECT_EQ(responses[0].identity, sender);
        EXPECT_EQ(responses[0].packetIndex, 42u);
        EXPECT_EQ(ToHex(responses[0].payload), c.detail);
    }
    auto device = dispatcher.GetDeviceResponse();
    bool stored = device->WaitAfter(0, 0);
    EXPECT_EQ(stored, c.effect == Effect::Device);
    if (c.effect == Effect::Device) {
        EXPECT_EQ(ToHex(device->Get()), c.detail);
    }
}

INSTANTIATE_TEST_SUITE_P(Datagrams, DispatchTable, ::testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DatagramCase>& info) {
                             return info.param.name;
                         });

TEST(Dispatch, TheV1PortNamesAreTrimmedAndSixteenCharactersNeedNoEnd) {
    lumo::test::InitPrinterTable();
    LogCapture log(2);
    RidaDispatcher dispatcher(true, PrinterMgr::Instance(), nullptr);
    Bytes alive = AliveV1(2, 2);
    std::string second = "  P1 \t";
    std::copy(second.begin(), second.end(), alive.begin() + 84 + 37);
    RidaPacket packet(2048);
    std::copy(alive.begin(), alive.end(), packet.GetData());
    packet.SetLength(static_cast<DWORD>(alive.size()));
    ASSERT_TRUE(packet.Validate());
    dispatcher.DispatchMessage(packet, RidaAddress("198.18.99.2"), 7);
    EXPECT_TRUE(log.Contains("ID:198.18.99.2, 198.18.99.2, SIXTEEN-CHARS-XY, LUMOv 1.0, "
                             "LUMOProt 1.0, RIDA 1.1, PI 7"))
        << log.Dump();
    EXPECT_TRUE(log.Contains("ID:198.18.99.2, 198.18.99.2, P1, LUMOv"));
}

TEST(Dispatch, AnAliveNamesItsServerInTheLogOnly) {
    lumo::test::InitPrinterTable();
    LogCapture log(2);
    RidaDispatcher dispatcher(true, PrinterMgr::Instance(), nullptr);
    RidaPacket packet(2048);
    Bytes alive = AliveV2(88);
    std::copy(alive.begin(), alive.end(), packet.GetData());
    packet.SetLength(88);
    ASSERT_TRUE(packet.Validate());
    dispatcher.DispatchMessage(packet, RidaAddress("198.18.99.3"), 9);
    EXPECT_TRUE(log.Contains("ID:198.18.99.3, 198.18.99.3, LUMO-7, LUMOv 2.1, LUMOProt 2.0, "
                             "RIDA 3.4, Raw 9100, PI 9"))
        << log.Dump();
    // In production test mode the server is logged under its address.
    dispatcher.SetProdTestMode(true);
    dispatcher.DispatchMessage(packet, RidaAddress("198.18.99.3"), 10);
    EXPECT_TRUE(log.Contains("Printer   LUMO-7  is used as 198.18.99.3"));
    EXPECT_TRUE(log.Contains("ID:198.18.99.3, 198.18.99.3, 198.18.99.3, LUMOv 2.1"));
    EXPECT_EQ(PrinterMgr::Instance().GetPrinterCount(), 1u);
}

TEST(Dispatch, ADatagramWithoutSenderIsIgnored) {
    lumo::test::InitPrinterTable();
    LogCapture log(2);
    RecordingSink sink;
    RidaDispatcher dispatcher(false, PrinterMgr::Instance(), &sink);
    RidaPacket packet(2048);
    Bytes alive = AliveV2(88);
    std::copy(alive.begin(), alive.end(), packet.GetData());
    packet.SetLength(88);
    dispatcher.DispatchMessage(packet, RidaAddress("0.0.0.0"), 1);
    EXPECT_TRUE(log.Contains("Invalid source adrress '0.0.0.0'"));
    EXPECT_EQ(PrinterMgr::Instance().GetPrinterCount(), 0u);
}

// --- the listening threads over real sockets ---

TEST(Dispatchers, BadDatagramsOnTheWireLeaveTheDispatcherListening) {
    lumo::test::InitPrinterTable();
    MonitorNet monitor;
    UdpClient client;
    WORD port = PmDll::Net::Rida::GetUnicastPort();
    for (const DatagramCase& c : Cases()) {
        if (c.effect == Effect::None && !c.bytes.empty()) {
            ASSERT_TRUE(client.SendTo("127.0.0.1", port, c.bytes));
        }
    }
    // Larger than any print server sends, a dozen in a row: not a failure of the socket.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(client.SendTo("127.0.0.1", port, Bytes(3000, 0x25)));
    ASSERT_TRUE(client.SendTo("127.0.0.1", port, AliveV2(88)));
    // Other tests' print servers may be heard meanwhile: only what came from here counts.
    auto ours = [] {
        PrinterMgr& table = PrinterMgr::Instance();
        Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
        return table.FindWithID(PrinterID("127.0.0.1")) != nullptr;
    };
    EXPECT_TRUE(WaitUntil(ours));
    for (const RecordingSink::Response& r : monitor.Sink().All())
        EXPECT_NE(r.identity, "127.0.0.1");
    EXPECT_TRUE(monitor.Dispatchers().IsRunning());
}

TEST(Dispatchers, NothingIsSentBackNotEvenToAPortThatAPayloadNames) {
    lumo::test::InitPrinterTable();
    MonitorNet monitor;
    UdpClient sender;
    WORD own = sender.Port();
    Bytes pingNamingUs = {0x24, 0x03, 0x00, static_cast<uint8_t>(own & 0xFF),
                          static_cast<uint8_t>(own >> 8)};
    Bytes requestNamingUs = {
        0x20, 0x03, 0x00, static_cast<uint8_t>(own & 0xFF), static_cast<uint8_t>(own >> 8),
        0x00, 0x00};
    for (WORD port : {PmDll::Net::Rida::GetUnicastPort(), WORD(10260)}) {
        for (const DatagramCase& c : Cases()) {
            if (!c.bytes.empty()) {
                ASSERT_TRUE(sender.SendTo("127.0.0.1", port, c.bytes));
            }
        }
        ASSERT_TRUE(sender.SendTo("127.0.0.1", port, pingNamingUs));
        ASSERT_TRUE(sender.SendTo("127.0.0.1", port, requestNamingUs));
    }
    ASSERT_TRUE(WaitUntil([] {
        PrinterMgr& table = PrinterMgr::Instance();
        Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
        return table.FindWithID(PrinterID("127.0.0.1")) != nullptr;
    }));
    // The monitor answers no datagram: its requests go out only when it asks.
    EXPECT_FALSE(sender.Receive(300ms));
}

TEST(Dispatchers, TheAliveOfEveryPrintServerKindReachesTheTable) {
    lumo::test::InitPrinterTable();
    MonitorNet monitor;
    SimProcess v2, v1, raw;
    ASSERT_TRUE(StartSimulator(v2, {"--set", R"({"lumo_protocol":"2.1","rida_minor":2})"}));
    ASSERT_TRUE(StartSimulator(v1, {"--rida", "1", "--set", R"({"v1_ports":["A","B"]})"}));
    ASSERT_TRUE(StartSimulator(raw, {"--raw-port", "9100"}));
    PmDll::Net::Rida::RidaNet net;
    for (SimProcess* sim : {&v2, &v1, &raw})
        ASSERT_TRUE(net.Ping(RidaAddress(sim->Address(0))));
    PrinterMgr& table = PrinterMgr::Instance();
    // Heard with the versions of our server (not those of an earlier one at its address).
    auto heard = [&](const std::string& address, BYTE ridaMajor, WORD rawPort) {
        return [&table, address, ridaMajor, rawPort] {
            PmDll::Net::Rida::RidaAddress a(address);
            Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
            PmDll::Pm::Printer* p = table.FindWithAddress(a);
            return p && p->IsRecentlyHeardFrom() && p->GetRidaMajor() == ridaMajor &&
                   p->GetRawPort() == rawPort;
        };
    };
    ASSERT_TRUE(WaitUntil(heard(v2.Address(0), 3, 0)));
    ASSERT_TRUE(WaitUntil(heard(v1.Address(0), 1, 0)));
    ASSERT_TRUE(WaitUntil(heard(raw.Address(0), 3, 9100)));
    for (const PmDll::Pm::Printer& p : table.GetPrinters()) {
        if (p.GetID().ToString() == v2.Address(0)) {
            EXPECT_EQ(p.ToString().substr(p.ToString().find("CP")), "CP(2.1) W(3.2)");
            EXPECT_EQ(p.GetRawPort(), 0);
        } else if (p.GetID().ToString() == v1.Address(0)) {
            EXPECT_TRUE(p.UsesRidaV1());
            EXPECT_TRUE(p.UsesLumoProtV1());
        } else if (p.GetID().ToString() == raw.Address(0)) {
            EXPECT_EQ(p.GetRawPort(), 9100);
        }
    }
    for (SimProcess* sim : {&v2, &v1, &raw})
        EXPECT_EQ(sim->Stop(), 0);
}

bool HeardFrom(const std::string& anAddress) {
    PrinterMgr& table = PrinterMgr::Instance();
    Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
    PmDll::Pm::Printer* p = table.FindWithID(PrinterID(anAddress));
    return p && p->IsRecentlyHeardFrom();
}

TEST(Dispatchers, TwoMonitorInstancesBothHearABroadcastAlive) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    lumo::test::Note toChild, fromChild;
    // The other instance: a process of its own, forked before this one has any thread.
    int child = lumo::test::StartChild([&] {
        lumo::test::InitPrinterTable("Other");
        MonitorNet monitor;
        if (!fromChild.SendLine("ready"))
            return 2;
        std::string address = toChild.ReceiveLine(60s);
        if (address.empty())
            return 3;
        return WaitUntil([&] { return HeardFrom(address); }, 30s) ? 0 : 1;
    });
    ASSERT_EQ(fromChild.ReceiveLine(30s), "ready");
    lumo::test::InitPrinterTable();
    MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {}));
    ASSERT_TRUE(toChild.SendLine(sim.Address(0)));
    // An alive broadcast of the server's own (no ping of ours asked for it).
    EXPECT_TRUE(sim.Command({{"cmd", "alive"}}).value("ok", false));
    EXPECT_TRUE(WaitUntil([&] { return HeardFrom(sim.Address(0)); }, 30s));
    EXPECT_EQ(lumo::test::WaitChild(child), 0);
    auto tx = sim.WaitFor([](const SimProcess::Json& e) {
        return e.value("ev", "") == "tx" && e.value("reason", "") == "control";
    });
    EXPECT_EQ(tx.value("to", ""), "255.255.255.255:10260");
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Dispatchers, TheDeviceResponseIsCopiedOnlyIntoALargerBuffer) {
    lumo::test::UseTimeScale(5);
    lumo::test::InitPrinterTable();
    MonitorNet monitor;
    SimProcess sim;
    ASSERT_TRUE(StartSimulator(sim, {"--set", R"({"device_text":"ABCDE"})"}));
    LogCapture log(2);
    PmDll::Net::Rida::RidaNet net;
    RidaAddress printer(sim.Address(0));
    BYTE buffer[16] = {};
    uint64_t mark = monitor.Dispatchers().DeviceResponseMark();
    ASSERT_TRUE(net.DeviceReq(printer));
    EXPECT_EQ(monitor.Dispatchers().GetDeviceResponse(buffer, 5, mark), 5u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(log.Contains("Buffer to small 5")) << log.Dump();
    auto tx =
        sim.WaitFor([](const SimProcess::Json& e) { return e.value("kind", "") == "device_rsp"; });
    EXPECT_EQ(tx.value("hex", ""), "310300070002044142434445");

    mark = monitor.Dispatchers().DeviceResponseMark();
    ASSERT_TRUE(net.DeviceReq(printer));
    EXPECT_EQ(monitor.Dispatchers().GetDeviceResponse(buffer, 6, mark), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "ABCDE");
    EXPECT_EQ(log.Count("Event Found"), 2u);

    // No new response within 5 s: the one before the request is no answer to it.
    BYTE again[16] = {};
    mark = monitor.Dispatchers().DeviceResponseMark();
    EXPECT_EQ(monitor.Dispatchers().GetDeviceResponse(again, sizeof again, mark), 0u);
    EXPECT_TRUE(log.Contains("No event found"));
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(Dispatchers, AStatusResponseCarriesTheNameTheCacheKnowsItsSenderBy) {
    lumo::test::InitPrinterTable();
    MonitorNet monitor;
    SimProcess named, unnamed;
    ASSERT_TRUE(StartSimulator(named, {}));
    ASSERT_TRUE(StartSimulator(unnamed, {}));
    lumo::test::WriteHostsFile(named.Address(0) + " lumo-printer.test\n");
    ASSERT_EQ(PmDll::Net::AddressMgr::Instance().GetIPAddress("lumo-printer.test"),
              named.Address(0));
    PmDll::Net::Rida::RidaNet net;
    PmDll::Net::Rida::RidaRequest request;
    Bytes records = FromHex("a0e00400");
    std::copy(records.begin(), records.end(), request.GetPayload());
    request.SetPayloadLength(4);
    ASSERT_TRUE(net.StatusReq(RidaAddress("lumo-printer.test"), request));
    ASSERT_TRUE(net.StatusReq(RidaAddress(unnamed.Address(0)), request));
    EXPECT_TRUE(monitor.Sink().WaitFrom("lumo-printer.test"));
    EXPECT_TRUE(monitor.Sink().WaitFrom(unnamed.Address(0)));
    EXPECT_EQ(named.Stop(), 0);
    EXPECT_EQ(unnamed.Stop(), 0);
}

TEST(Dispatchers, StopEndsBothAtOnce) {
    lumo::test::SocketLibrary sockets;
    lumo::test::InitPrinterTable();
    LogCapture log(2);
    PmDll::Net::Rida::RidaDispatcherMgr dispatchers(nullptr);
    dispatchers.Start();
    ASSERT_TRUE(dispatchers.IsRunning());
    EXPECT_NE(PmDll::Net::Rida::GetUnicastPort(), 10260);
    dispatchers.Stop();
    // Both loops had ended when Stop returned: neither wait ran out.
    EXPECT_EQ(log.Count("Stoped on port"), 2u) << log.Dump();
    EXPECT_TRUE(log.Contains("Stoped on port 10260"));
    EXPECT_FALSE(log.Contains("Timeout 2000 MilliSeconds"));
    EXPECT_FALSE(dispatchers.IsRunning());
}

TEST(Dispatchers, AStopRightAfterTheStartIsNotLost) {
    lumo::test::SocketLibrary sockets;
    lumo::test::InitPrinterTable();
    for (int i = 0; i < 20; ++i) {
        LogCapture log(2);
        {
            PmDll::Net::Rida::RidaDispatcherMgr dispatchers(nullptr);
            dispatchers.Start();
        } // the destructor stops them
        EXPECT_EQ(log.Count("Stoped on port"), 2u) << log.Dump();
        EXPECT_FALSE(log.Contains("Timeout 2000 MilliSeconds"));
    }
}

TEST(Dispatchers, TwelveFailedReceivesInARowEndADispatcher) {
    lumo::test::UseTimeScale(50);
    lumo::test::SocketLibrary sockets;
    lumo::test::InitPrinterTable();
    LogCapture log(2);
    winhost::faults::Arm("socket.wait", 1, winhost::faults::Mode::FromThenOn);
    PmDll::Net::Rida::RidaDispatcherMgr dispatchers(nullptr);
    dispatchers.Start();
    EXPECT_TRUE(WaitUntil([&] { return log.Count("Receive Not Success, cancel") == 2; }, 30s))
        << log.Dump();
    EXPECT_EQ(log.Count("Receive Not Success, retry ..."), 22u);
    EXPECT_FALSE(dispatchers.IsRunning());
    winhost::faults::DisarmAll();
    dispatchers.Stop();
}

TEST(Dispatchers, ADispatcherThatCannotBindSaysSoAndTheOtherRuns) {
    lumo::test::SocketLibrary sockets;
    lumo::test::InitPrinterTable();
    LogCapture log(2);
    winhost::faults::Arm("socket.bind", 1);
    PmDll::Net::Rida::RidaDispatcherMgr dispatchers(nullptr);
    dispatchers.Start();
    EXPECT_TRUE(log.Contains("Failed to open recieve datagram")) << log.Dump();
    EXPECT_FALSE(dispatchers.IsRunning());
    winhost::faults::DisarmAll();
    dispatchers.Stop();
    EXPECT_EQ(log.Count("Stoped on port"), 2u);
}

} // namespace
