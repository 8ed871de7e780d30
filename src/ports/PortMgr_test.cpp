// The port table: the configured ports and their registry records, the handles of the open
// table and their numbering, ports of the "Standard TCP/IP Port" monitor made on the fly,
// the parking of handles across a reload (and what a hand-edited or half-written
// "OpenedPorts" does to it), the identities told to the printer table, and many threads
// opening and closing at once.
#include "foundation/Reg.h"
#include "ports/PortMgr.h"
#include "ports/PortName.h"
#include "printers/PrinterMgr.h"
#include "support/LogCapture.h"
#include "support/ScriptedNetPort.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using lumo::test::LogCapture;
using lumo::test::ScriptedNetPortFactory;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::PortMgr;
using PmDll::Pm::PortName;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;
using Zorvik::System::Reg;

const std::string kMonitor =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const std::string kOpened = kMonitor + "\\OpenedPorts";
const std::string kTcpmonPorts =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP "
    "Port\\Ports";

void ConfigurePort(const std::string& aName, const std::string& anID) {
    Reg(kMonitor + "\\" + aName).SetStr("PrinterID", anID);
}

std::vector<std::string> Names(PortMgr& aPorts) {
    std::vector<std::string> names;
    aPorts.EnumPortNames(names);
    return names;
}

// The machine's clock runs faster: a printer that stays silent is given up at once.
struct FastMachine {
    FastMachine() {
        winhost::hosted::MachineConfig config;
        config.timeScale = 20;
        lumo::test::ConfigureMachine(config);
    }
};

class PortTable : public testing::Test, private FastMachine {
protected:
    void SetUp() override { myPrinters.Init(kMonitor + "\\Printers", {}); }

    // The table loaded from what the registry holds now.
    PortMgr& Load() {
        myPorts.Init(kMonitor);
        return myPorts;
    }

    PortMgr::Handle Open(const std::string& aName) {
        PortMgr::Handle handle = 0;
        EXPECT_TRUE(myPorts.OpenPort(aName, handle)) << aName;
        return handle;
    }

    // The printer identities the printer table holds.
    std::vector<std::string> Printers() {
        std::vector<std::string> ids;
        for (const Printer& p : myPrinters.GetPrinters())
            ids.push_back(p.GetID().ToString());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    LogCapture myLog{3};
    PrinterMgr myPrinters;
    PortMgr myPorts{myPrinters};
};

TEST_F(PortTable, LoadsTheConfiguredPortsAndLeavesTheMonitorsOwnKeys) {
    ConfigurePort("P1", "10.0.0.1");
    ConfigurePort("P2", "10.0.0.2");
    Reg(kMonitor + "\\NoID").SetDWORD("Other", 1); // a port key without "PrinterID"
    for (const char* own : {"Settings", "Install", "Printers", "OpenedPorts"})
        Reg(kMonitor + "\\" + own).SetDWORD("x", 1);
    Load();
    EXPECT_EQ(Names(myPorts), (std::vector<std::string>{"NoID", "P1", "P2"}));
    EXPECT_EQ(myPorts.GetPortPrinterID("P2").ToString(), "10.0.0.2");
    EXPECT_EQ(myPorts.GetPortPrinterID("NoID").ToString(), "");
    EXPECT_TRUE(myLog.Contains("PMC:I:PortMgr::Init - Port 'P1', printer 10.0.0.1,"));
    // An unknown name has the default identity and an error line.
    EXPECT_EQ(myPorts.GetPortPrinterID("P9").ToString(), "000000000000");
    EXPECT_TRUE(myLog.Contains(":E:PortMgr::GetPortPrinterID - No port with name 'P9'"));
    std::vector<std::string> ids;
    myPorts.GetPortPrinterIDList(ids);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"", "10.0.0.1", "10.0.0.2"}));
}

TEST_F(PortTable, AddedPortsComeFirstAndAnExistingNameKeepsItsIdentityButRewritesTheValue) {
    ConfigurePort("Loaded", "10.0.0.1");
    Load();
    EXPECT_TRUE(myPorts.AddPort("New", PrinterID("10.0.0.2")));
    EXPECT_EQ(Names(myPorts), (std::vector<std::string>{"New", "Loaded"}));
    EXPECT_EQ(Reg(kMonitor + "\\New").GetStr("PrinterID", ""), "10.0.0.2");

    EXPECT_FALSE(myPorts.AddPort("Loaded", PrinterID("10.0.0.9")));
    EXPECT_TRUE(myLog.Contains("'Loaded' is already in portlist"));
    EXPECT_EQ(Reg(kMonitor + "\\Loaded").GetStr("PrinterID", ""), "10.0.0.9");
    EXPECT_EQ(myPorts.GetPortPrinterID("Loaded").ToString(), "10.0.0.1");
    // Names compare exactly: another case is another port.
    EXPECT_TRUE(myPorts.AddPort("loaded", PrinterID("10.0.0.3")));
}

TEST_F(PortTable, NamesThatCannotBePortsAreRefusedAndLeaveNoKey) {
    Load();
    const std::string longest(PortName::kMaxLength, 'x');
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"", false},         {"a\\b", false},         {"a,b", false},
        {"a;b", false},      {"a\tb", false},         {"a\x01", false},
        {"a\x7f", false},    {longest + "x", false},  {"Settings", false},
        {"printers", false}, {"OPENEDPORTS", false},  {"install", false},
        {longest, true},     {"192_168_0_10.", true}, {"Caf\xe9 port", true},
    };
    for (const Case& c : cases) {
        myLog.Clear();
        EXPECT_EQ(myPorts.AddPort(c.name, PrinterID("10.0.0.1")), c.accepted) << c.name;
        if (c.accepted)
            continue;
        EXPECT_TRUE(myLog.Contains(":E:PortMgr::AddPort - Port name '")) << c.name;
        bool oneKey = !c.name.empty() && c.name.find('\\') == std::string::npos;
        if (oneKey && !PortMgr::IsReservedKeyName(c.name)) {
            EXPECT_FALSE(Reg(kMonitor).SubKeyExists(c.name)) << c.name;
        }
    }
    // The monitor's own keys were not written as ports.
    EXPECT_FALSE(Reg(kMonitor + "\\Settings").ValueExists("PrinterID"));
}

TEST_F(PortTable, DeletingClosesTheHandleAndDeletesTheKeyAlsoOfAnUnknownName) {
    ConfigurePort("P1", "10.0.0.1");
    Load();
    Reg(kMonitor + "\\Stale").SetStr("PrinterID", "x"); // written after the table was loaded
    PortMgr::Handle handle = Open("P1");
    EXPECT_TRUE(myPorts.DeletePort("P1"));
    EXPECT_EQ(myPorts.GetOpenedPort(handle), nullptr);
    EXPECT_TRUE(myPorts.AllPortsClosed());
    EXPECT_FALSE(Reg(kMonitor).SubKeyExists("P1"));
    EXPECT_TRUE(Names(myPorts).empty());
    EXPECT_TRUE(myPorts.DeletePort("Stale"));
    EXPECT_FALSE(Reg(kMonitor).SubKeyExists("Stale"));
    // Names that would take more than a port's key delete nothing.
    Reg(kMonitor + "\\Printers\\X").SetStr("Address", "10.0.0.1");
    EXPECT_TRUE(myPorts.DeletePort("printers"));
    EXPECT_TRUE(myPorts.DeletePort(""));
    EXPECT_TRUE(Reg(kMonitor + "\\Printers").SubKeyExists("X"));
    EXPECT_TRUE(Reg(kMonitor).KeyExists());
}

TEST_F(PortTable, HandlesCountFromOneAndAreReusedLowestFirst) {
    ConfigurePort("A", "1");
    ConfigurePort("B", "2");
    ConfigurePort("C", "3");
    Load();
    PortMgr::Handle a = Open("A");
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(Open("A"), 1u); // the same port twice: the same handle
    EXPECT_TRUE(myLog.Contains(":E:PortMgr::OpenPort - Port already opened, return the handle 1"));
    EXPECT_EQ(Open("B"), 2u);
    EXPECT_EQ(Open("C"), 3u);
    EXPECT_TRUE(myPorts.ClosePort(1));
    EXPECT_EQ(Open("C"), 3u);
    EXPECT_EQ(Open("A"), 1u);
    EXPECT_TRUE(myPorts.ClosePort(2));
    EXPECT_TRUE(myPorts.ClosePort(1));
    EXPECT_EQ(Open("B"), 1u);
    EXPECT_FALSE(myPorts.AllPortsClosed());
    EXPECT_TRUE(myLog.Contains("Port B is still open"));
}

TEST_F(PortTable, HandlesThatWereNeverOpenedClosedOrZeroAreRefused) {
    ConfigurePort("A", "1");
    Load();
    PortMgr::Handle closed = Open("A");
    myPorts.ClosePort(closed);
    for (PortMgr::Handle handle : {PortMgr::Handle{0}, closed, PortMgr::Handle{7},
                                   ~PortMgr::Handle{0}, PortMgr::Handle{0x80000000}}) {
        DWORD count = 99;
        BYTE buffer[4] = {};
        bool flag = false;
        SetLastError(0);
        EXPECT_FALSE(myPorts.WritePort(handle, buffer, 4, count));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(myPorts.ReadPort(handle, buffer, 4, count));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(myPorts.EndDocPort(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(myPorts.GetPrinterDataFromPort(handle, 1035, flag));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(myPorts.StartDocPort(handle, "P", 1, 1, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        myLog.Clear();
        EXPECT_TRUE(myPorts.ClosePort(handle));
        EXPECT_TRUE(myLog.Contains(":E:PortMgr::ClosePort - Port handle " +
                                   std::to_string(static_cast<int>(handle)) + " was not open"));
    }
}

TEST_F(PortTable, AnOpenPortWithoutTransportAnswersAsItsCallsSay) {
    ConfigurePort("A", "1");
    Load();
    PortMgr::Handle handle = Open("A");
    DWORD count = 0;
    BYTE buffer[4] = {};
    bool flag = true;
    struct {
        bool result;
        DWORD error;
    } write{myPorts.WritePort(handle, buffer, 4, count), GetLastError()},
        read{myPorts.ReadPort(handle, buffer, 4, count), GetLastError()},
        end{myPorts.EndDocPort(handle), GetLastError()},
        data{myPorts.GetPrinterDataFromPort(handle, 1035, flag), GetLastError()};
    EXPECT_FALSE(write.result);
    EXPECT_EQ(write.error, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.error, ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(end.result);
    EXPECT_EQ(end.error, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(data.result);
    EXPECT_EQ(data.error, ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(myLog.Contains("EndDoc on printer 1"));
}

TEST_F(PortTable, APortOfTheTcpipMonitorIsMadeFromItsStoredAddressAndGoesWithItsHandle) {
    Reg(kTcpmonPorts + "\\IP_10.0.0.5").SetStr("IPAddress", "10.0.0.5");
    Reg(kTcpmonPorts + "\\Named").SetStr("IPAddress", "");
    Reg(kTcpmonPorts + "\\Named").SetStr("HostName", "printer.lan");
    Load();
    PortMgr::Handle byAddress = Open("IP_10.0.0.5,extra");
    EXPECT_TRUE(myLog.Contains("This is an tcp port monitor"));
    EXPECT_TRUE(myLog.Contains(":T:The path = " + kTcpmonPorts + "\\IP_10.0.0.5\\"));
    std::weak_ptr<PmDll::Pm::Port> port = myPorts.GetOpenedPort(byAddress);
    ASSERT_FALSE(port.expired());
    EXPECT_TRUE(port.lock()->IsTcpmon());
    EXPECT_EQ(port.lock()->GetPrinterID().ToString(), "10.0.0.5");
    PortMgr::Handle byName = Open("Named");
    EXPECT_EQ(myPorts.GetOpenedPort(byName)->GetPrinterID().ToString(), "printer.lan");
    // The printer table knows them, in memory only.
    EXPECT_EQ(Printers(), (std::vector<std::string>{"10.0.0.5", "printer.lan"}));
    EXPECT_EQ(myPrinters.GetPrinterID(PrinterID("printer.lan")).GetAddress(), "printer.lan");
    EXPECT_FALSE(Reg(kMonitor + "\\Printers").SubKeyExists("10.0.0.5"));
    // Not configured ports: they are not listed.
    EXPECT_TRUE(Names(myPorts).empty());
    // Each open makes a port of its own; closing destroys it and frees the slot.
    PortMgr::Handle again = Open("IP_10.0.0.5,extra");
    EXPECT_NE(again, byAddress);
    myPorts.ClosePort(byAddress);
    EXPECT_TRUE(port.expired());
    EXPECT_EQ(Open("Named"), byAddress);
}

TEST_F(PortTable, ATcpipPortWhoseAddressChangedTakesTheNewOneAtItsNextDocument) {
    Reg(kTcpmonPorts + "\\T").SetStr("IPAddress", "10.0.0.5");
    Load();
    PortMgr::Handle handle = Open("T");
    Reg(kTcpmonPorts + "\\T").SetStr("IPAddress", "10.0.0.6");
    EXPECT_FALSE(myPorts.StartDocPort(handle, "Printer", 3, 1, nullptr));
    EXPECT_EQ(GetLastError(), PmDll::Pm::Port::kPrinterNotAvailable);
    EXPECT_TRUE(myLog.Contains("The printer id has been changed from the MS/TCP mon GUI"));
    EXPECT_EQ(myPorts.GetOpenedPort(handle)->GetPrinterID().ToString(), "10.0.0.6");
    EXPECT_EQ(myPrinters.GetPrinterID(PrinterID("10.0.0.6")).GetAddress(), "10.0.0.6");
}

TEST_F(PortTable, SavedSlotsComeBackWhereTheyWereWhateverOrderTheRegistryListsThem) {
    ConfigurePort("Zeta", "1");
    ConfigurePort("Alpha", "2");
    ConfigurePort("Mid", "3");
    Load();
    EXPECT_EQ(Open("Zeta"), 1u);
    EXPECT_EQ(Open("Mid"), 2u);
    EXPECT_EQ(Open("Alpha"), 3u);
    myPorts.ClosePort(2); // slots 0 and 2 stay occupied
    myPorts.SaveState(kOpened);
    EXPECT_TRUE(myPorts.AllPortsClosed());
    EXPECT_EQ(Reg(kOpened).GetDWORD("ArrayCount", 0), 3u);
    EXPECT_EQ(Reg(kOpened).GetDWORD("BasedOnOne", 9), 1u);
    EXPECT_EQ(Reg(kOpened + "\\Zeta").GetDWORD("Handle", 9), 0u);
    EXPECT_EQ(Reg(kOpened + "\\Alpha").GetDWORD("Handle", 9), 2u);
    EXPECT_FALSE(Reg(kOpened).SubKeyExists("Mid"));

    PortMgr next(myPrinters);
    next.Init(kMonitor);
    next.RestoreState(kOpened);
    ASSERT_NE(next.GetOpenedPort(1), nullptr);
    EXPECT_EQ(next.GetOpenedPort(1)->GetName(), "Zeta");
    EXPECT_EQ(next.GetOpenedPort(2), nullptr);
    ASSERT_NE(next.GetOpenedPort(3), nullptr);
    EXPECT_EQ(next.GetOpenedPort(3)->GetName(), "Alpha");
    EXPECT_FALSE(Reg(kOpened).KeyExists());
    // The empty slot is the next one taken.
    PortMgr::Handle h = 0;
    EXPECT_TRUE(next.OpenPort("Mid", h));
    EXPECT_EQ(h, 2u);
}

TEST_F(PortTable, EveryHandleOfATcpipPortNameComesBackAfterAReload) {
    Reg(kTcpmonPorts + "\\T").SetStr("IPAddress", "10.0.0.5");
    ConfigurePort("Mine", "1");
    Load();
    EXPECT_EQ(Open("T"), 1u);
    EXPECT_EQ(Open("Mine"), 2u);
    EXPECT_EQ(Open("T"), 3u);
    EXPECT_EQ(Open("T"), 4u);
    myPorts.ClosePort(3);
    myPorts.SaveState(kOpened);
    // The first handle of a name keeps the record every module reads; the others follow
    // it in the same key.
    EXPECT_EQ(Reg(kOpened + "\\T").GetDWORD("Handle", 9), 0u);
    EXPECT_EQ(Reg(kOpened + "\\T").GetDWORD("Handle2", 9), 3u);
    EXPECT_FALSE(Reg(kOpened + "\\T").ValueExists("Handle3"));
    EXPECT_EQ(Reg(kOpened + "\\Mine").GetDWORD("Handle", 9), 1u);

    PortMgr next(myPrinters);
    next.Init(kMonitor);
    next.RestoreState(kOpened);
    for (PortMgr::Handle h : {1u, 4u}) {
        ASSERT_NE(next.GetOpenedPort(h), nullptr) << h;
        EXPECT_EQ(next.GetOpenedPort(h)->GetName(), "T");
        EXPECT_TRUE(next.GetOpenedPort(h)->IsTcpmon());
    }
    EXPECT_NE(next.GetOpenedPort(1), next.GetOpenedPort(4)); // a port for each handle
    ASSERT_NE(next.GetOpenedPort(2), nullptr);
    EXPECT_EQ(next.GetOpenedPort(2)->GetName(), "Mine");
    EXPECT_EQ(next.GetOpenedPort(3), nullptr);
    EXPECT_FALSE(Reg(kOpened).KeyExists());
}

TEST_F(PortTable, HandlesNumberedFromZeroSurviveAReloadAsTheyWere) {
    ConfigurePort("A", "1");
    Reg(kOpened).SetDWORD("ArrayCount", 2);
    Reg(kOpened).SetDWORD("BasedOnOne", 0);
    Reg(kOpened + "\\A").SetDWORD("Handle", 1);
    Load();
    myPorts.RestoreState(kOpened);
    ASSERT_NE(myPorts.GetOpenedPort(1), nullptr);
    EXPECT_EQ(myPorts.GetOpenedPort(1)->GetName(), "A");
    EXPECT_EQ(myPorts.ToHandle(0), 0u);
}

TEST_F(PortTable, AHandEditedOrHalfWrittenOpenedPortsKeyRestoresWhatIsSound) {
    ConfigurePort("Good", "1");
    ConfigurePort("Twin", "2");
    ConfigurePort("Far", "3");
    ConfigurePort("NoHandle", "4");
    Reg(kTcpmonPorts + "\\Gone").SetStr("IPAddress", "10.0.0.8");
    Reg(kOpened).SetDWORD("ArrayCount", 0xFFFFFFF0); // no table of that size
    Reg(kOpened + "\\Good").SetDWORD("Handle", 0);
    Reg(kOpened + "\\Twin").SetDWORD("Handle", 0); // the same slot again
    Reg(kOpened + "\\Far").SetDWORD("Handle", 5000);
    Reg(kOpened + "\\NoHandle").SetDWORD("Other", 1);
    Reg(kOpened + "\\Gone").SetDWORD("Handle", 3); // not configured: a TCP/IP port
    Load();
    myPorts.RestoreState(kOpened);
    EXPECT_TRUE(
        myLog.Contains(":E:PortMgr::RestoreState - ArrayCount 4294967280 is more than 4096"));
    EXPECT_TRUE(myLog.Contains("Handle 5000 of port Far is outside the 4096 slots"));
    EXPECT_TRUE(myLog.Contains("Handle 0 of port Twin is taken already"));
    EXPECT_TRUE(myLog.Contains(":E:PortMgr::RestoreState - Invalid handle"));
    EXPECT_TRUE(myLog.Contains("Opened TCPMON port Gone"));
    EXPECT_EQ(myPorts.GetOpenedPort(1)->GetName(), "Good");
    ASSERT_NE(myPorts.GetOpenedPort(4), nullptr);
    EXPECT_TRUE(myPorts.GetOpenedPort(4)->IsTcpmon());
    EXPECT_EQ(myPorts.GetOpenedPort(4)->GetPrinterID().ToString(), "10.0.0.8");
    EXPECT_FALSE(Reg(kOpened).KeyExists());
    // The table did not grow beyond its bound.
    EXPECT_EQ(myPorts.GetOpenedPort(5001), nullptr);
}

TEST_F(PortTable, ParkedHandlesWithoutACountAreRefused) {
    ConfigurePort("A", "1");
    Reg(kOpened + "\\A").SetDWORD("Handle", 0); // the writer stopped before "ArrayCount"
    Load();
    myPorts.RestoreState(kOpened);
    EXPECT_TRUE(myLog.Contains("Handle 0 of port A is outside the 0 slots"));
    EXPECT_TRUE(myPorts.AllPortsClosed());
}

TEST_F(PortTable, ThePrinterTableKeepsThePrintersOfPortsAtEveryChange) {
    // Only the printers of ports stay, besides the one heard last.
    myPrinters.SetMaxUnusedPrinters(0);
    Load();
    int fillers = 0;
    auto heard = [&](const std::string& anID) {
        myPrinters.UpdatePrinter(PrinterID(anID), RidaAddress(anID), 0, 2, 1, 3, 0);
    };
    // The printers kept once a printer no port uses has been heard.
    auto kept = [&] {
        std::string filler = "F" + std::to_string(++fillers);
        heard(filler);
        std::vector<std::string> ids = Printers();
        ids.erase(std::remove(ids.begin(), ids.end(), filler), ids.end());
        return ids;
    };
    EXPECT_TRUE(myPorts.AddPort("P1", PrinterID("10.0.0.1")));
    heard("10.0.0.1");
    heard("10.0.0.2");
    EXPECT_EQ(kept(), (std::vector<std::string>{"10.0.0.1"}));
    myPorts.SetPortPrinterID("P1", PrinterID("10.0.0.2"));
    heard("10.0.0.2");
    EXPECT_EQ(kept(), (std::vector<std::string>{"10.0.0.2"}));
    Reg(kTcpmonPorts + "\\T").SetStr("IPAddress", "10.0.0.3");
    PortMgr::Handle tcpmon = Open("T");
    EXPECT_EQ(kept(), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
    myPorts.ClosePort(tcpmon);
    EXPECT_EQ(kept(), (std::vector<std::string>{"10.0.0.2"}));
    myPorts.DeletePort("P1");
    EXPECT_TRUE(kept().empty());
}

TEST_F(PortTable, ManyThreadsOpenAndCloseWhileOthersAddAndDelete) {
    constexpr int kPorts = 8;
    for (int i = 0; i < kPorts; ++i)
        ConfigurePort("P" + std::to_string(i), std::to_string(i));
    Reg(kTcpmonPorts + "\\T").SetStr("IPAddress", "10.0.0.5");
    Load();
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread its own port, so that no other thread closes its handle.
            std::string name = t == 7 ? "T" : "P" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                PortMgr::Handle handle = 0;
                if (!myPorts.OpenPort(name, handle))
                    failed = true;
                auto port = myPorts.GetOpenedPort(handle);
                if (!port || port->GetName() != name)
                    failed = true;
                DWORD n = 0;
                myPorts.WritePort(handle, reinterpret_cast<const BYTE*>("x"), 1, n);
                myPorts.ClosePort(handle);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            std::string name = "Extra" + std::to_string(i % 5);
            myPorts.AddPort(name, PrinterID(name));
            std::vector<std::string> names;
            myPorts.EnumPortNames(names);
            myPorts.DeletePort(name);
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(failed.load());
    EXPECT_TRUE(myPorts.AllPortsClosed());
    EXPECT_EQ(Names(myPorts).size(), static_cast<size_t>(kPorts));
}

} // namespace
