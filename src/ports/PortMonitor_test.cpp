// The port monitor: its start on a registry path (compliance values, version, options, the
// registry upgrade of old ports, the firewall step), refusals while it shuts down, the
// administration requests of the installer and the UI (names made from addresses, ports
// the spooler has already, refused names), the device response of a control request, and
// the dialogs' window check and resource module.
#include "foundation/File.h"
#include "foundation/Rc.h"
#include "foundation/Reg.h"
#include "net/IPNetwork.h"
#include "net/rida/UnicastPort.h"
#include "ports/PortMonitor.h"
#include "printers/PrinterMgr.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"
#include "support/ScriptedNetPort.h"
#include "support/SpoolerStandIn.h"
#include "support/TestMachine.h"
#include "ui/PortDialogs.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/window.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

using lumo::test::LogCapture;
using lumo::test::NetPortScript;
using lumo::test::ScriptedNetPortFactory;
using lumo::test::SpoolerStandIn;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::PortMonitor;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;
using Zorvik::System::Reg;

const std::string kPath = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const std::string kMonitor = "HKEY_LOCAL_MACHINE\\" + kPath;
const std::string kPrinters = kMonitor + "\\Printers";
const std::string kPrintersRoot =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// A datagram from this process to the monitor's unicast port.
void SendToMonitor(const std::vector<BYTE>& aDatagram) {
    Zorvik::Net::IPNetwork net;
    std::string to = "127.0.0.1:" + std::to_string(PmDll::Net::Rida::GetUnicastPort());
    ASSERT_TRUE(net.SendDatagram(Zorvik::Net::IPAddress(to.c_str()), aDatagram.data(),
                                 static_cast<DWORD>(aDatagram.size())));
}

// The machine of a test, set before anything of it is used.
void UseMachine(const char* anOs, double aTimeScale = 20) {
    winhost::hosted::MachineConfig config;
    config.os = anOs;
    config.timeScale = aTimeScale;
    lumo::test::ConfigureMachine(config);
}

// The machine's clock runs faster (a device response not coming is given up at once), and
// the monitor's own options keep the log at the level that the tests read.
struct MonitorMachine {
    explicit MonitorMachine(const char* anOs = "xp-sp2") {
        UseMachine(anOs);
        Reg(kMonitor + "\\Settings").SetDWORD("DbgViewLevel", 3);
    }
};

class Monitor : public testing::Test, private MonitorMachine {
protected:
    // The monitor started on the default path.
    PortMonitor& Start() {
        myMonitor.Init(kPath);
        return myMonitor;
    }

    std::vector<std::string> Ports() {
        std::vector<std::string> names;
        myMonitor.GetPortMgr().EnumPortNames(names);
        return names;
    }

    lumo::test::SocketLibrary mySockets;
    LogCapture myLog{3};
    PrinterMgr myPrinters;
    PortMonitor myMonitor{myPrinters};
};

TEST(MonitorStart, AFirstStartWritesItsValuesAndCreatesTheLevels) {
    UseMachine("xp-sp2");
    lumo::test::SocketLibrary sockets;
    Reg(kMonitor).SetDWORD("Operation Mode", 4);
    PrinterMgr printers;
    PortMonitor monitor(printers);
    monitor.Init(kPath);
    Reg values(kMonitor);
    EXPECT_EQ(values.GetDWORD("LUMOCompliant", 0), 3u);
    EXPECT_EQ(values.GetDWORD("LUMOCompliant2", 0), 3u);
    EXPECT_EQ(values.GetStr("Version", ""),
              Zorvik::System::File::FormattedVersion("%01d.%02d.%01d.%03d"));
    EXPECT_FALSE(values.ValueExists("Operation Mode"));
    Reg settings(kMonitor + "\\Settings");
    EXPECT_EQ(settings.GetDWORD("DbgViewLevel", 9), 0u);
    EXPECT_EQ(settings.GetDWORD("DbgFileLevel", 9), 0u);
    EXPECT_FALSE(settings.ValueExists("ProdTestMode"));
    // The dispatchers listen, on a unicast port of the system's choice.
    EXPECT_NE(PmDll::Net::Rida::GetUnicastPort(), 10260);
    // A second start of the same object changes nothing.
    monitor.Init("SOFTWARE\\Elsewhere");
    EXPECT_EQ(monitor.GetMonitorKey(), kMonitor);
    monitor.Shutdown();
}

TEST_F(Monitor, VersionsAreFourNumbersComparedFromTheLeft) {
    struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.30.0.2", "1.30.0.2", 0},
        {"1.30.0.3", "1.30.0.2", 1},
        {"1.30.0.1", "1.30.0.2", -1},
        {"0.0.0.0", "1.30.0.2", -1},
        {"2.0", "1.30.0.2", 1},
        {"1.4.0.2", "1.30.0.2", -1},
        {"1.30.65538.2", "1.30.2.2", 0}, // each number kept to 16 bits
        {"", "0.0.0.0", 0},
        {"1.30", "1.30.0.0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortMonitor::CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

struct UpgradeCase {
    const char* version; // none: no value
    bool upgraded;
};

class Upgrade : public Monitor, public testing::WithParamInterface<UpgradeCase> {};

TEST_P(Upgrade, OldPortsTakeTheAddressOfTheirPrinterAsIdentity) {
    const UpgradeCase& c = GetParam();
    if (c.version)
        Reg(kMonitor).SetStr("Version", c.version);
    Reg(kMonitor + "\\P1").SetStr("PrinterID", "00AB12CD34EF");
    Reg(kPrinters + "\\00AB12CD34EF").SetStr("Address", "10.0.0.5");
    Reg(kPrinters + "\\00AB12CD34EF").SetDWORD("RidaPV1", 3);
    Reg(kMonitor + "\\P2").SetStr("PrinterID", "NOPRINTERKEY");
    Start();
    EXPECT_EQ(Reg(kMonitor + "\\P2").GetStr("PrinterID", ""), "NOPRINTERKEY");
    if (!c.upgraded) {
        EXPECT_EQ(Reg(kMonitor + "\\P1").GetStr("PrinterID", ""), "00AB12CD34EF");
        EXPECT_FALSE(Reg(kPrinters).SubKeyExists("10.0.0.5"));
        return;
    }
    EXPECT_TRUE(myLog.Contains("need upgrade of port and printer registry values"));
    EXPECT_EQ(Reg(kMonitor + "\\P1").GetStr("PrinterID", ""), "10.0.0.5");
    EXPECT_EQ(Reg(kPrinters + "\\10.0.0.5").GetStr("Address", ""), "10.0.0.5");
    EXPECT_EQ(Reg(kPrinters + "\\10.0.0.5").GetDWORD("RidaPV1", 0), 3u);
    EXPECT_EQ(myMonitor.GetPortMgr().GetPortPrinterID("P1").ToString(), "10.0.0.5");
    // The old key is copied, not moved; no port uses it any more, so the printer table
    // drops it at its start.
    EXPECT_TRUE(myLog.Contains("Copied 00AB12CD34EF to 10.0.0.5"));
    EXPECT_FALSE(Reg(kPrinters).SubKeyExists("00AB12CD34EF"));
}

INSTANTIATE_TEST_SUITE_P(Versions, Upgrade,
                         testing::Values(UpgradeCase{nullptr, true}, UpgradeCase{"1.30.0.2", true},
                                         UpgradeCase{"1.10.0.0", true},
                                         UpgradeCase{"1.30.0.3", false},
                                         UpgradeCase{"2.20.1.1", false}));

TEST_F(Monitor, AnUpgradeNeverMakesAKeyNameOfAnAddressThatIsNone) {
    Reg(kMonitor + "\\P1").SetStr("PrinterID", "00AB12CD34EF");
    Reg(kPrinters + "\\00AB12CD34EF").SetStr("Address", "..\\..\\Monitors");
    Start();
    EXPECT_TRUE(myLog.Contains(":E:PortMonitor::UpgradeRegistryInfo - Address '..\\..\\Monitors' "
                               "refused: holds a backslash"));
    EXPECT_EQ(Reg(kMonitor + "\\P1").GetStr("PrinterID", ""), "00AB12CD34EF");
    EXPECT_TRUE(Reg(kPrinters).SubKeyExists("00AB12CD34EF"));
}

TEST_F(Monitor, OptionsAreReadAtStartAndAtEveryEnumeration) {
    Reg settings(kMonitor + "\\Settings");
    settings.SetDWORD("DbgViewLevel", 2);
    settings.SetDWORD("DbgFileLevel", 1);
    Start();
    EXPECT_TRUE(myLog.Contains("DbgViewLevel: 2, DbgFileLevel: 1"));
    settings.SetDWORD("DbgViewLevel", 3);
    settings.SetDWORD("ProdTestMode", 1);
    std::vector<std::string> names;
    myMonitor.EnumPortNames(names);
    EXPECT_TRUE(myLog.Contains("DbgViewLevel: 3, DbgFileLevel: 1"));

    // In production test mode an alive message names its print server by its address.
    std::vector<BYTE> alive(88, 0);
    alive[0] = 0x25;
    alive[1] = 3;
    std::memcpy(&alive[9], "FACTORY-01", 10);
    SendToMonitor(alive);
    for (int i = 0; i < 400 && !myLog.Contains("is used as"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(myLog.Contains("Printer FACTORY-01 is used as 127.0.0.1")) << myLog.Dump();
}

TEST_F(Monitor, WhileShuttingDownNewWorkIsRefusedButClosingAndListingGoOn) {
    Reg(kMonitor + "\\P1").SetStr("PrinterID", "10.0.0.5");
    Start();
    PortMonitor::Handle handle = 0;
    ASSERT_TRUE(myMonitor.OpenPort("P1", handle));
    myMonitor.Shutdown();
    EXPECT_TRUE(myMonitor.IsShuttingDown());
    PortMonitor::Handle other = 0;
    DWORD n = 0;
    BYTE buffer[8] = {};
    struct {
        const char* what;
        bool result;
        DWORD error;
    } refusals[] = {
        {"open", myMonitor.OpenPort("P1", other), GetLastError()},
        {"start", myMonitor.StartDocPort(handle, "P", 1, 1, nullptr), GetLastError()},
        {"write", myMonitor.WritePort(handle, buffer, 1, n), GetLastError()},
        {"read", myMonitor.ReadPort(handle, buffer, 8, n), GetLastError()},
        {"end", myMonitor.EndDocPort(handle), GetLastError()},
        {"data", myMonitor.GetPrinterDataFromPort(handle, 1035, buffer, 8, n), GetLastError()},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(r.result) << r.what;
        EXPECT_EQ(r.error,
                  std::string(r.what) == "open" ? ERROR_BAD_COMMAND : ERROR_INVALID_FUNCTION)
            << r.what;
    }
    EXPECT_EQ(myLog.Count("- Shutdown in progress"), 6u);
    std::vector<std::string> names;
    myMonitor.EnumPortNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"P1"}));
    EXPECT_FALSE(myMonitor.Close());
    EXPECT_TRUE(myMonitor.ClosePort(handle));
    EXPECT_TRUE(myMonitor.Close());
    EXPECT_TRUE(myMonitor.IsClosed());
}

TEST_F(Monitor, AShutdownWaitsForAWriteInProgressAndThenParksItsHandle) {
    ScriptedNetPortFactory transports;
    Reg(kMonitor + "\\P1").SetStr("PrinterID", "10.0.0.5");
    Start();
    myPrinters.UpdatePrinter(PrinterID("10.0.0.5"), RidaAddress("10.0.0.5"), 0, 2, 1, 3, 0);
    PortMonitor::Handle handle = 0;
    ASSERT_TRUE(myMonitor.OpenPort("P1", handle));
    ASSERT_TRUE(myMonitor.StartDocPort(handle, "Office", 3, 1, nullptr));
    transports.HoldWrites();
    DWORD written = 0;
    bool writeResult = false;
    std::thread writer([&] {
        writeResult =
            myMonitor.WritePort(handle, reinterpret_cast<const BYTE*>("data"), 4, written);
    });
    ASSERT_TRUE(transports.WaitForWriters(1));
    std::thread stopper([&] {
        myMonitor.Shutdown();
        myMonitor.SaveState();
    });
    // A write that comes after the flag is refused; the one inside goes on.
    for (int i = 0; i < 400 && !myMonitor.IsShuttingDown(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DWORD late = 0;
    EXPECT_FALSE(myMonitor.WritePort(handle, reinterpret_cast<const BYTE*>("x"), 1, late));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    transports.ReleaseWrites();
    writer.join();
    stopper.join();
    EXPECT_TRUE(writeResult);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(Reg(kMonitor + "\\OpenedPorts\\P1").GetDWORD("Handle", 9), 0u);
    EXPECT_TRUE(myMonitor.Close());
    // The port's connection was closed after the write had ended.
    std::vector<std::string> calls = transports.Calls();
    EXPECT_EQ(calls.back(), "Close");
}

TEST_F(Monitor, AddPortSilentMakesTheNameFromTheAddressAndKnowsItsOwnPorts) {
    SpoolerStandIn spooler;
    Start();
    EXPECT_TRUE(myMonitor.AddPortSilent("10.0.0.1", ""));
    EXPECT_EQ(Ports(), (std::vector<std::string>{"10_0_0_1."}));
    EXPECT_EQ(Reg(kMonitor + "\\10_0_0_1.").GetStr("PrinterID", ""), "10.0.0.1");
    EXPECT_EQ(Reg(kPrinters + "\\10.0.0.1").GetStr("Address", ""), "10.0.0.1");
    EXPECT_TRUE(myMonitor.AddPortSilent("10.0.0.1", ""));
    EXPECT_TRUE(myLog.Contains("Port 10_0_0_1. -> 10.0.0.1 already added with same address"));
    EXPECT_TRUE(myMonitor.AddPortSilent("10.0.0.2", "Office"));
    EXPECT_EQ(Ports(), (std::vector<std::string>{"Office", "10_0_0_1."}));
}

TEST_F(Monitor, AddressesAndNamesAreBoundInLength) {
    SpoolerStandIn spooler;
    Start();
    std::string address78(78, 'a');
    EXPECT_TRUE(myMonitor.AddPortSilent(address78, ""));
    EXPECT_EQ(Ports(), (std::vector<std::string>{address78 + "."}));
    EXPECT_FALSE(myMonitor.AddPortSilent(std::string(79, 'b'), ""));
    EXPECT_TRUE(myLog.Contains("Address too long"));
    EXPECT_FALSE(myMonitor.AddPortSilent("10.0.0.3", std::string(79, 'n')));
    EXPECT_TRUE(myLog.Contains("PortName too long"));
    EXPECT_TRUE(myMonitor.AddPortSilent("10.0.0.3", std::string(78, 'n')));
    std::string name;
    EXPECT_FALSE(myMonitor.AddPort(std::string(79, 'c'), name));
    EXPECT_EQ(Ports().size(), 2u);
}

TEST_F(Monitor, APortTheSpoolerHasAlreadyOrThatAPrinterUsesIsNotAdded) {
    SpoolerStandIn spooler;
    spooler.SetPorts({"LPT1:", "Taken"});
    Reg(kPrintersRoot + "\\Office").SetStr("Port", "LPT1:;10_0_0_7.;");
    Start();
    EXPECT_FALSE(myMonitor.AddPortSilent("10.0.0.6", "Taken"));
    EXPECT_TRUE(myLog.Contains("Port Taken already exists"));
    // By address: the port a printer uses stays as it is, and the installer hears true.
    std::string name;
    EXPECT_TRUE(myMonitor.AddPort("10.0.0.7", name));
    EXPECT_EQ(name, "10_0_0_7.");
    EXPECT_TRUE(Ports().empty());
    // By identity, the UI's way, the same port is refused.
    EXPECT_FALSE(myMonitor.AddPort(PrinterID("10.0.0.7"), name));
    EXPECT_TRUE(myLog.Contains("Port 10_0_0_7. already used"));
    EXPECT_FALSE(myMonitor.AddPortName(PrinterID("10.0.0.7"), "10_0_0_7.", "10.0.0.7"));
    // The spooler was asked for its ports as it is asked after each addition.
    EXPECT_GE(spooler.Calls().size(), 2u);
}

// The installer's silent add must not make a port that clashes with one of the spooler's
// own: when the spooler cannot list its ports (stopped, refusing), nothing is added.
TEST_F(Monitor, AddPortSilentAddsNothingWhileTheSpoolersPortsAreUnknown) {
    SpoolerStandIn spooler;
    Start();
    for (DWORD error : {RPC_S_SERVER_UNAVAILABLE, ERROR_ACCESS_DENIED}) {
        spooler.Refuse("EnumPorts", error);
        myLog.Clear();
        EXPECT_FALSE(myMonitor.AddPortSilent("10.0.0.6", "Taken")) << error;
        EXPECT_TRUE(myLog.Contains("Port Taken not added: the spooler's ports are not known"))
            << myLog.Dump();
    }
    EXPECT_TRUE(Ports().empty());
    EXPECT_FALSE(Reg(kMonitor + "\\Taken").KeyExists());
    spooler.Refuse("EnumPorts", ERROR_SUCCESS);
    EXPECT_TRUE(myMonitor.AddPortSilent("10.0.0.6", "Taken"));
}

TEST_F(Monitor, NamesAndIdentitiesThatCannotBeKeysAreRefusedBeforeAnythingIsWritten) {
    SpoolerStandIn spooler;
    Start();
    struct {
        const char* address;
        const char* name;
    } cases[] = {
        {"10.0.0.1", "a\\b"},
        {"10.0.0.1", "a,b"},
        {"10.0.0.1", "a;b"},
        {"10.0.0.1", "a\tb"},
        {"..\\x", ""},
        {"a,b", ""},
        {"", ""},
        {"10.0.0.1", "Settings"},
    };
    for (const auto& c : cases) {
        myLog.Clear();
        EXPECT_FALSE(myMonitor.AddPortSilent(c.address, c.name)) << c.address << " " << c.name;
        EXPECT_TRUE(myLog.Contains(":E:")) << c.address << " " << c.name;
    }
    std::string name;
    EXPECT_FALSE(myMonitor.AddPort("10.0.0.1\\x", name));
    EXPECT_FALSE(myMonitor.AddPortName(PrinterID("a\\b"), "Fine", "10.0.0.1"));
    myMonitor.SetPort("Fine", PrinterID("x\\y"), "10.0.0.1");
    EXPECT_TRUE(Ports().empty());
    std::vector<std::string> printers;
    Reg(kPrinters).GetSubKeyNames(printers);
    EXPECT_TRUE(printers.empty());
}

TEST_F(Monitor, GetAndSetPortGoThroughThePortAndThePrinterTables) {
    Start();
    ASSERT_TRUE(myMonitor.AddPortName(PrinterID("PRN1"), "Office", "10.0.0.5"));
    PrinterID id;
    std::string address;
    myMonitor.GetPort("Office", id, address);
    EXPECT_EQ(id.ToString(), "PRN1");
    EXPECT_EQ(address, "10.0.0.5");
    myMonitor.SetPort("Office", PrinterID("PRN2"), "10.0.0.6");
    myMonitor.GetPort("Office", id, address);
    EXPECT_EQ(id.ToString(), "PRN2");
    EXPECT_EQ(address, "10.0.0.6");
    EXPECT_EQ(Reg(kMonitor + "\\Office").GetStr("PrinterID", ""), "PRN2");
    myMonitor.GetPort("Unknown", id, address);
    EXPECT_EQ(id.ToString(), "000000000000");
    EXPECT_EQ(address, "0.0.0.0");
    EXPECT_TRUE(myMonitor.DeletePort("Office"));
    EXPECT_TRUE(Ports().empty());
}

// --- the device response of a control request ---

class DeviceResponse : public Monitor {
protected:
    void SetUp() override {
        Reg(kMonitor + "\\P1").SetStr("PrinterID", "10.0.0.5");
        Start();
        myPrinters.UpdatePrinter(PrinterID("10.0.0.5"), RidaAddress("10.0.0.5"), 9100, 2, 1, 3, 0);
        ASSERT_TRUE(myMonitor.OpenPort("P1", myHandle));
        ASSERT_TRUE(myMonitor.StartDocPort(myHandle, "Office", 3, 1, nullptr));
    }

    // A device response with this text, from this process to the unicast port.
    void Respond(const std::string& aText) {
        const BYTE header[] = {0x31,
                               0x03,
                               0x00,
                               static_cast<BYTE>(aText.size() + 2),
                               static_cast<BYTE>((aText.size() + 2) >> 8),
                               0x02,
                               0x04};
        std::vector<BYTE> datagram(sizeof header + aText.size());
        std::memcpy(datagram.data(), header, sizeof header); // the length little-endian
        std::memcpy(datagram.data() + sizeof header, aText.data(), aText.size());
        SendToMonitor(datagram);
    }

    bool Ask(BYTE* aBuffer, DWORD aSize, DWORD& aLength) {
        return myMonitor.GetPrinterDataFromPort(myHandle, 0x1234, aBuffer, aSize, aLength);
    }

    ScriptedNetPortFactory myTransports;
    PortMonitor::Handle myHandle = 0;
};

TEST_F(DeviceResponse, ABsccTextAnywhereIsTheAnswerAndTheTextIsOnlyWhatWasCopied) {
    NetPortScript script;
    script.fromDispatcher = true;
    myTransports.SetScript(script);
    struct {
        std::string text;
        DWORD size;
        bool answer;
        const char* logged;
    } cases[] = {
        {"xxBSCCyy", 64, true, "aSearchString xxBSCCyy"},
        {"xxbsccyy", 64, false, "aSearchString xxbsccyy"},
        {"BSCC", 5, true, "aSearchString BSCC"},
        // A response that does not fit is not copied: no text, although it said BSCC.
        {"BSCC", 4, false, "aSearchString "},
        {std::string("AB\0BSCC", 7), 64, false, "aSearchString AB"},
    };
    for (const auto& c : cases) {
        myLog.Clear();
        // The printer answers the request once it has it.
        script.onRequest = [&] { Respond(c.text); };
        myTransports.SetScript(script);
        BYTE buffer[64];
        std::memset(buffer, 'Z', sizeof buffer);
        DWORD length = 0;
        EXPECT_EQ(Ask(buffer, c.size, length), c.answer) << c.text;
        EXPECT_EQ(length, c.text.size()) << c.text;
        EXPECT_TRUE(myLog.Contains(c.logged)) << c.text << "\n" << myLog.Dump();
        if (c.size <= c.text.size()) {
            EXPECT_EQ(buffer[0], 'Z') << "copied into a buffer too small";
        }
    }
}

TEST_F(DeviceResponse, WhoAnswersIsTheTransportsToSay) {
    NetPortScript script;
    script.fromDispatcher = false;
    script.getPrinterData = true;
    myTransports.SetScript(script);
    BYTE buffer[16];
    DWORD length = 77;
    EXPECT_TRUE(Ask(buffer, sizeof buffer, length));
    EXPECT_TRUE(myLog.Contains("Lumo PM return value"));
    script.fromDispatcher = true;
    script.getPrinterData = false;
    myTransports.SetScript(script);
    EXPECT_FALSE(Ask(buffer, sizeof buffer, length));
    EXPECT_TRUE(myLog.Contains("No data sendt return false"));
    // No response within the wait (5 s of the machine's clock): nothing to answer.
    script.getPrinterData = true;
    myTransports.SetScript(script);
    EXPECT_FALSE(Ask(buffer, sizeof buffer, length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(myLog.Contains("No event found"));
    EXPECT_TRUE(myLog.Contains("PortMonitor::GetPrinterDataFromPort - Return false"));
}

// An answer that reached the dispatcher before the request was sent (the answer to an
// earlier request, perhaps of another printer) is not the answer to it.
TEST_F(DeviceResponse, AnAnswerFromBeforeTheRequestIsNoAnswer) {
    NetPortScript script;
    script.fromDispatcher = true;
    script.onRequest = [&] { Respond("MFG:OTHER;CMD:BSCC;"); };
    myTransports.SetScript(script);
    BYTE buffer[64] = {};
    DWORD length = 0;
    EXPECT_TRUE(Ask(buffer, sizeof buffer, length));
    EXPECT_EQ(length, 19u);
    // This time the printer does not answer: the earlier answer must not stand in.
    script.onRequest = nullptr;
    myTransports.SetScript(script);
    BYTE second[64] = {};
    length = 77;
    EXPECT_FALSE(Ask(second, sizeof second, length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(second[0], 0);
    EXPECT_TRUE(myLog.Contains("No event found")) << myLog.Dump();
}

// --- the firewall step ---

struct FirewallCase {
    const char* os;
    const char* value; // none: no value
    bool added;
    bool enabled;
    const char* logged;
};

void PrintTo(const FirewallCase& c, std::ostream* os) {
    *os << c.os << " " << (c.value ? c.value : "(none)");
}

class Firewall : public testing::TestWithParam<FirewallCase> {};

TEST_P(Firewall, TheDeferredChoiceIsCarriedOutOnceBeforeVista) {
    const FirewallCase& c = GetParam();
    MonitorMachine machine(c.os);
    if (c.value)
        Reg(kMonitor).SetStr("Firewall", c.value);
    lumo::test::SocketLibrary sockets;
    LogCapture log(3);
    PrinterMgr printers;
    PortMonitor monitor(printers);
    monitor.Init(kPath);
    EXPECT_TRUE(log.Contains(c.logged)) << log.Dump();
    winhost::hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(winhost::hosted::ReadFirewall(&state, &error)) << error;
    const winhost::hosted::FirewallPort* port = nullptr;
    for (const auto& p : state.openPorts)
        if (p.port == 10260 && p.protocol == "UDP")
            port = &p;
    EXPECT_EQ(port != nullptr, c.added);
    std::string stored = Reg(kMonitor).GetStr("Firewall", "(none)");
    Reg classKey(PortMonitor::kFirewallClassKey);
    if (c.added) {
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->enabled, c.enabled);
        EXPECT_EQ(port->name, "VELK LUMO Port");
        EXPECT_EQ(stored, "added");
        EXPECT_EQ(classKey.GetStr("PortName", ""), "VELK LUMO Port");
        EXPECT_EQ(classKey.GetDWORD("PortNumber", 0), 10260u);
    } else {
        EXPECT_EQ(stored, c.value ? c.value : "(none)");
        EXPECT_FALSE(classKey.ValueExists("PortName"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, Firewall,
    testing::Values(
        FirewallCase{"xp-sp2", "add_open", true, true, "Try to add the port as opened"},
        FirewallCase{"xp-sp2", "ADD_CLOSE", true, false, "Try to add the port as closed"},
        FirewallCase{"2003-sp1", "anything", true, true, "Added port 10260"},
        FirewallCase{"xp-sp2", "Added", false, false, "Firewall already handled"},
        FirewallCase{"xp-sp2", nullptr, false, false, "Firewall already handled"},
        FirewallCase{"vista", "add_open", false, false,
                     "VISTA port allready opened during installation return"},
        FirewallCase{"xp", "add_open", false, false, "No firewall, XP SP2 not installed"},
        FirewallCase{"2000", "add_open", false, false, "No firewall, XP SP2 not installed"}));

TEST(FirewallState, APortAlreadyEnabledIsLeftAndAFirewallThatRefusesEndsTheStepOnly) {
    MonitorMachine machine;
    lumo::test::SocketLibrary sockets;
    LogCapture log(3);
    Reg(kMonitor).SetStr("Firewall", "add_open");
    Reg(kMonitor + "\\P1").SetStr("PrinterID", "10.0.0.5");
    {
        // The query fails: the choice stays for the next start, the start goes on.
        // Init asks for the policy and its profile (calls 1 and 2); the query's first
        // call is the third.
        winhost::faults::Arm("firewall.call", 3, winhost::faults::Mode::FromThenOn);
        PrinterMgr printers;
        PortMonitor monitor(printers);
        monitor.Init(kPath);
        winhost::faults::DisarmAll();
        EXPECT_TRUE(log.Contains(":E:PortMonitor::CheckFirewall - Port could not be queried"))
            << log.Dump();
        EXPECT_EQ(Reg(kMonitor).GetStr("Firewall", ""), "add_open");
        std::vector<std::string> names;
        monitor.GetPortMgr().EnumPortNames(names);
        EXPECT_EQ(names, (std::vector<std::string>{"P1"}));
        monitor.Shutdown();
    }
    {
        // The query answers (calls 3 and 4), the addition fails.
        winhost::faults::Arm("firewall.call", 5, winhost::faults::Mode::FromThenOn);
        PrinterMgr printers;
        PortMonitor monitor(printers);
        monitor.Init(kPath);
        winhost::faults::DisarmAll();
        EXPECT_TRUE(log.Contains("failed to add port 10260")) << log.Dump();
        EXPECT_EQ(Reg(kMonitor).GetStr("Firewall", ""), "add_open");
        monitor.Shutdown();
    }
    {
        // Listed and enabled already (the installer did it): nothing more.
        Reg("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
            "FirewallPolicy\\StandardProfile\\GloballyOpenPorts\\List")
            .SetStr("10260:UDP", "10260:UDP:*:Enabled:Other name");
        PrinterMgr printers;
        PortMonitor monitor(printers);
        monitor.Init(kPath);
        EXPECT_TRUE(log.Contains("Port 10260 already enabled"));
        EXPECT_EQ(Reg(kMonitor).GetStr("Firewall", ""), "add_open");
        monitor.Shutdown();
    }
}

TEST(FirewallState, AMonitorWithoutAdministratorRightsTriesAndGoesOn) {
    MonitorMachine machine;
    Reg(kMonitor).SetStr("Firewall", "add_open");
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 10;
                  lumo::test::SocketLibrary sockets;
                  LogCapture log(3);
                  PrinterMgr printers;
                  PortMonitor monitor(printers);
                  monitor.Init(kPath);
                  bool ok =
                      log.Contains("User has no admin rights") &&
                      log.Contains(":E:PortMonitor::CheckFirewall - failed to add port 10260");
                  if (!ok)
                      std::fprintf(stderr, "%s", log.Dump().c_str());
                  monitor.Shutdown();
                  return ok ? 0 : 1;
              }),
              0);
    winhost::hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(winhost::hosted::ReadFirewall(&state, &error)) << error;
    EXPECT_TRUE(state.openPorts.empty());
    EXPECT_EQ(Reg(kMonitor).GetStr("Firewall", ""), "add_open");
}

// --- the dialogs ---

class RecordingDialogs : public PmDll::Gui::PortDialogs {
public:
    RecordingDialogs() { Set(this); }
    ~RecordingDialogs() override { Set(nullptr); }
    void RunAddPortDialog(HWND aParent) override { Note("add", aParent, ""); }
    void RunConfigurePortDialog(HWND aParent, const std::string& aPortName) override {
        Note("configure", aParent, aPortName);
    }
    int ShowMessageBox(HWND aParent, const std::string& aText, UINT aStyle) override {
        Note("message " + std::to_string(aStyle), aParent, aText);
        return IDOK;
    }

    std::vector<std::string> calls;
    bool languageModuleLoaded = true; // at every call so far

private:
    void Note(const std::string& aWhat, HWND aParent, const std::string& aText) {
        calls.push_back(aWhat + (aParent ? " window " : " none ") + aText);
        languageModuleLoaded = languageModuleLoaded &&
                               Zorvik::Util::Rc::Source() != Zorvik::System::File::ThisModule();
    }
};

TEST_F(Monitor, DialogsAreShownOnAWindowWithTheLanguageModuleLoaded) {
    RecordingDialogs dialogs;
    HWND window = winhost::GetDesktopWindow();
    EXPECT_FALSE(myMonitor.AddPortDlg(nullptr));
    EXPECT_TRUE(myLog.Contains("Wind = 0"));
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(myMonitor.AddPortDlg(window));
    EXPECT_TRUE(myMonitor.ConfigurePort(window, "Office"));
    EXPECT_TRUE(myMonitor.ConfigurePort(nullptr, "Other"));
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"add window ", "configure window Office",
                                                       "configure none Other"}));
    EXPECT_TRUE(dialogs.languageModuleLoaded);
    EXPECT_TRUE(myLog.Contains("Configure 'Office'"));
    // The module's own resources are in use again.
    EXPECT_EQ(Zorvik::Util::Rc::Source(), Zorvik::System::File::ThisModule());
}

TEST_F(Monitor, WithoutTcpipTheUserIsToldSoInsteadOfADialog) {
    RecordingDialogs dialogs;
    winhost::faults::Arm("socket.send", 1, winhost::faults::Mode::FromThenOn);
    EXPECT_TRUE(myMonitor.AddPortDlg(winhost::GetDesktopWindow()));
    winhost::faults::DisarmAll();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0],
              "message " + std::to_string(MB_ICONSTOP | MB_OKCANCEL) +
                  " window The TCP/IP protocol is not available. Install or configure the TCP/IP "
                  "protocol from the network control panel.");
    EXPECT_TRUE(myLog.Contains(":E:PortMonitor::ShowDialog - TCP/IP not initialized"));
}

} // namespace
