// The printer table's own rules: what Init keeps of the registry, one record per address,
// identities that ignore case and addresses that do not, what SetPrinter and
// SetTcpMonPrinter change where, the printer list in the log, and the bound on records
// that no port uses. Nothing here is sent to the network.
#include "foundation/Reg.h"
#include "foundation/ThreadMonitorLock.h"
#include "printers/PrinterMgr.h"
#include "support/HostFiles.h"
#include "support/LogCapture.h"
#include "support/RidaTestKit.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using lumo::test::LogCapture;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;
using Zorvik::System::Reg;

const std::string kMonitor = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoTest\\Monitor";
const std::string kPrinters = kMonitor + "\\Printers";

std::vector<std::string> RegistryPrinters() {
    std::vector<std::string> names;
    Reg(kPrinters).GetSubKeyNames(names);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TablePrinters(PrinterMgr& aTable) {
    std::vector<std::string> ids;
    for (const Printer& p : aTable.GetPrinters())
        ids.push_back(p.GetID().ToString());
    return ids;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The six values of a printer's sub-key as one text.
std::string Values(const std::string& anID) {
    Reg key(kPrinters + "\\" + anID);
    char text[160];
    std::snprintf(text, sizeof text, "%s raw %u lumo %u.%u rida %u.%u",
                  key.GetStr("Address", "-").c_str(), key.GetDWORD("RawTCPPort", 99),
                  key.GetDWORD("LumoPV1", 99), key.GetDWORD("LumoPV2", 99),
                  key.GetDWORD("RidaPV1", 99), key.GetDWORD("RidaPV2", 99));
    return text;
}

std::vector<PrinterID> IDs(std::initializer_list<const char*> theIDs) {
    std::vector<PrinterID> ids;
    for (const char* id : theIDs)
        ids.emplace_back(id);
    return ids;
}

void Heard(PrinterMgr& aTable, const std::string& anID, const std::string& anAddress) {
    aTable.UpdatePrinter(PrinterID(anID), RidaAddress(anAddress), 0, 2, 1, 3, 0);
}

class PrinterTable : public ::testing::Test {
protected:
    void SetUp() override { myTable.Init(kPrinters, {}); }
    PrinterMgr myTable;
};

TEST_F(PrinterTable, InitKeepsThePrintersOfPortsAndDeletesTheOthers) {
    Reg used(kPrinters + "\\printer-a.test");
    used.SetStr("Address", "printer-a.test");
    used.SetDWORD("RawTCPPort", 9100);
    used.SetDWORD("LumoPV1", 2);
    used.SetDWORD("LumoPV2", 1);
    used.SetDWORD("RidaPV1", 3);
    used.SetDWORD("RidaPV2", 0);
    Reg(kPrinters + "\\198.18.5.5").SetStr("Address", "198.18.5.5");
    Reg(kPrinters + "\\198.18.5.6\\Deeper").SetStr("Address", "x");
    Reg(kPrinters + "\\NoAddress").SetDWORD("RawTCPPort", 0);

    LogCapture log(2);
    PrinterMgr table;
    table.Init(kPrinters, IDs({"PRINTER-A.TEST", "noaddress"}));
    EXPECT_EQ(RegistryPrinters(), (std::vector<std::string>{"NoAddress", "printer-a.test"}));
    EXPECT_TRUE(log.Contains("Printer 198.18.5.5 not used  by a port")) << log.Dump();
    EXPECT_TRUE(log.Contains("Printer 198.18.5.6 not used  by a port"));
    EXPECT_TRUE(log.Contains("Printer 'printer-a.test', address printer-a.test,"));

    Printer a, none;
    {
        Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
        a = *table.FindWithID(PrinterID("printer-a.test"));
        none = *table.FindWithID(PrinterID("NoAddress"));
    }
    EXPECT_EQ(a.GetRawPort(), 9100);
    EXPECT_EQ(a.GetLumoMajor(), 2);
    EXPECT_EQ(a.GetLumoMinor(), 1);
    EXPECT_EQ(a.GetRidaMajor(), 3);
    EXPECT_FALSE(a.IsAvailable()); // times are not stored: unheard until the next alive
    EXPECT_EQ(a.GetLastHeard(), 0);
    EXPECT_EQ(none.GetAddress().GetAddress(), "0.0.0.0");
    EXPECT_EQ(Values("NoAddress"), "0.0.0.0 raw 0 lumo 0.0 rida 0.0");
}

std::string MachineHive() {
    return lumo::test::ReadHostFile(winhost::hosted::RegistryFolder() + "/HKLM.reg");
}

size_t Changes(const std::string& aHive) {
    size_t n = 0;
    for (size_t at = 0; (at = aHive.find(";@commit", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

TEST_F(PrinterTable, TheStartRewritesNoRecordThatIsAsItWasRead) {
    Heard(myTable, "printer-a.test", "198.18.5.1");
    Heard(myTable, "printer-b.test", "198.18.5.2");
    std::string before = MachineHive();
    PrinterMgr table;
    table.Init(kPrinters, IDs({"printer-a.test", "printer-b.test"}));
    EXPECT_EQ(table.GetPrinterCount(), 2u);
    EXPECT_EQ(MachineHive(), before) << "the records are as they were read";
    EXPECT_EQ(Values("printer-b.test"), "198.18.5.2 raw 0 lumo 2.1 rida 3.0");
}

// A value stored otherwise than the table writes it is written again at the start, as the
// table reads it.
TEST_F(PrinterTable, TheStartRewritesEveryValueNotStoredAsTheTableWritesIt) {
    const std::string id = "printer-a.test";
    auto raw = [&](const char* aName, DWORD aType, const void* aData, DWORD aSize) {
        HKEY key = nullptr;
        ASSERT_EQ(winhost::RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                           ("SOFTWARE\\LumoTest\\Monitor\\Printers\\" + id).c_str(),
                                           0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        winhost::RegSetValueExA(key, aName, 0, aType, static_cast<const BYTE*>(aData), aSize);
        winhost::RegCloseKey(key);
    };
    // The type and size of a stored value, as "type/size".
    auto formOf = [&](const char* aName) {
        HKEY key = nullptr;
        DWORD type = 0, size = 0;
        winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                               ("SOFTWARE\\LumoTest\\Monitor\\Printers\\" + id).c_str(), 0,
                               KEY_READ, &key);
        winhost::RegQueryValueExA(key, aName, nullptr, &type, nullptr, &size);
        winhost::RegCloseKey(key);
        return std::to_string(type) + "/" + std::to_string(size);
    };
    const DWORD big = 0x102, two = 2;
    struct Case {
        const char* what;
        std::function<void()> stage;
        const char* values;
        const char* value;
        const char* form; // as it is then stored: type/size
    } cases[] = {
        {"a version above a byte", [&] { raw("LumoPV1", REG_DWORD, &big, 4); },
         "198.18.5.1 raw 0 lumo 2.1 rida 3.0", "LumoPV1", "4/4"},
        {"a number of two bytes", [&] { raw("RidaPV1", REG_DWORD, &two, 2); },
         "198.18.5.1 raw 0 lumo 2.1 rida 2.0", "RidaPV1", "4/4"},
        {"a port as text", [&] { raw("RawTCPPort", REG_SZ, "9100", 5); },
         "198.18.5.1 raw 0 lumo 2.1 rida 3.0", "RawTCPPort", "4/4"},
        {"an expandable address", [&] { raw("Address", REG_EXPAND_SZ, "198.18.5.1", 11); },
         "198.18.5.1 raw 0 lumo 2.1 rida 3.0", "Address", "1/11"},
        {"an address without its zero", [&] { raw("Address", REG_SZ, "198.18.5.1", 10); },
         "198.18.5.1 raw 0 lumo 2.1 rida 3.0", "Address", "1/11"},
        {"a missing value", [&] { Reg(kPrinters + "\\" + id).DeleteValue("RidaPV2"); },
         "198.18.5.1 raw 0 lumo 2.1 rida 3.0", "RidaPV2", "4/4"},
    };
    for (const Case& c : cases) {
        Reg(kPrinters).DeleteKey();
        PrinterMgr writer;
        writer.Init(kPrinters, {});
        Heard(writer, id, "198.18.5.1");
        c.stage();
        PrinterMgr table;
        table.Init(kPrinters, IDs({"printer-a.test"}));
        EXPECT_EQ(Values(id), c.values) << c.what;
        EXPECT_EQ(formOf(c.value), c.form) << c.what;
        // What the start wrote stands: another start finds it as it writes it.
        std::string after = MachineHive();
        PrinterMgr again;
        again.Init(kPrinters, IDs({"printer-a.test"}));
        EXPECT_EQ(MachineHive(), after) << c.what;
    }
}

TEST_F(PrinterTable, ANewPrinterIsOneChangeOfTheRegistry) {
    size_t before = Changes(MachineHive());
    Heard(myTable, "printer-a.test", "198.18.5.1");
    EXPECT_EQ(Changes(MachineHive()), before + 1) << "the key and its six values together";
    EXPECT_EQ(Values("printer-a.test"), "198.18.5.1 raw 0 lumo 2.1 rida 3.0");
    // New versions are one change too.
    myTable.UpdatePrinter(PrinterID("printer-a.test"), RidaAddress("198.18.5.1"), 9100, 3, 0, 4, 1);
    EXPECT_EQ(Changes(MachineHive()), before + 2);
    EXPECT_EQ(Values("printer-a.test"), "198.18.5.1 raw 9100 lumo 3.0 rida 4.1");
}

TEST_F(PrinterTable, OneAddressNeverHasTwoRecords) {
    Heard(myTable, "A", "198.18.7.1");
    ASSERT_EQ(RegistryPrinters(), std::vector<std::string>{"A"});
    LogCapture log(2);
    Heard(myTable, "B", "198.18.7.1");
    EXPECT_EQ(TablePrinters(myTable), std::vector<std::string>{"B"});
    EXPECT_EQ(RegistryPrinters(), std::vector<std::string>{"B"});
    EXPECT_TRUE(log.Contains("Found address")) << log.Dump();
    EXPECT_TRUE(log.Contains("remove printer A"));
    EXPECT_TRUE(log.Contains("New Printer B"));
}

TEST_F(PrinterTable, AKnownPrinterKeepsItsAddressWhenHeardFromAnother) {
    Heard(myTable, "A", "198.18.7.1");
    Heard(myTable, "A", "198.18.7.2");
    EXPECT_EQ(myTable.GetPrinterID(PrinterID("a")).GetAddress(), "198.18.7.1");
    EXPECT_EQ(myTable.GetPrinterID(PrinterID("unknown")).GetAddress(), "0.0.0.0");
}

TEST_F(PrinterTable, IdentitiesIgnoreCaseAndAddressesDoNot) {
    Heard(myTable, "Printer-A.Test", "Printer-A.Test");
    Zorvik::Threads::ThreadMonitorLock lock(myTable.GetMonitor());
    EXPECT_NE(myTable.FindWithID(PrinterID("PRINTER-A.TEST")), nullptr);
    EXPECT_NE(myTable.FindWithAddress(RidaAddress("Printer-A.Test")), nullptr);
    EXPECT_EQ(myTable.FindWithAddress(RidaAddress("printer-a.test")), nullptr);
}

TEST_F(PrinterTable, SetPrinterStartsTheVersionsAgainAndAnAliveRestoresThem) {
    myTable.UpdatePrinter(PrinterID("A"), RidaAddress("198.18.7.1"), 9100, 2, 1, 3, 2);
    EXPECT_EQ(Values("A"), "198.18.7.1 raw 9100 lumo 2.1 rida 3.2");
    myTable.SetPrinter(PrinterID("A"), RidaAddress("198.18.7.9"));
    EXPECT_EQ(Values("A"), "198.18.7.9 raw 0 lumo 0.0 rida 0.0");
    Printer a = myTable.GetPrinters().front();
    EXPECT_EQ(a.ToString().substr(a.ToString().find("CP")), "CP(0.0) W(0.0)");
    EXPECT_EQ(a.GetRawPort(), 0);
    EXPECT_TRUE(a.IsAvailable()); // still heard recently
    myTable.UpdatePrinter(PrinterID("A"), RidaAddress("198.18.7.9"), 9100, 2, 1, 3, 2);
    EXPECT_EQ(Values("A"), "198.18.7.9 raw 9100 lumo 2.1 rida 3.2");

    myTable.SetPrinter(PrinterID("New"), RidaAddress("198.18.7.10"));
    EXPECT_EQ(Values("New"), "198.18.7.10 raw 0 lumo 0.0 rida 0.0");
    EXPECT_FALSE(myTable.GetPrinters().front().IsAvailable());
}

TEST_F(PrinterTable, TheStandardTcpPortPrinterLivesInMemoryOnly) {
    myTable.SetTcpMonPrinter(PrinterID("198.18.7.1"), RidaAddress("198.18.7.1"));
    EXPECT_EQ(TablePrinters(myTable), std::vector<std::string>{"198.18.7.1"});
    EXPECT_TRUE(RegistryPrinters().empty());

    myTable.UpdatePrinter(PrinterID("B"), RidaAddress("198.18.7.2"), 9100, 2, 1, 3, 2);
    myTable.SetTcpMonPrinter(PrinterID("B"), RidaAddress("198.18.7.3"));
    Printer b = myTable.GetPrinters().front();
    EXPECT_EQ(b.GetAddress().GetAddress(), "198.18.7.3");
    EXPECT_EQ(b.GetRawPort(), 9100); // versions and raw port are kept
    EXPECT_EQ(Values("B"), "198.18.7.2 raw 9100 lumo 2.1 rida 3.2");
}

TEST_F(PrinterTable, AFailedTransportMakesThePrinterUnavailable) {
    Heard(myTable, "A", "198.18.7.1");
    ASSERT_TRUE(myTable.GetPrinters().front().IsRecentlyHeardFrom());
    myTable.FailedNetPrinter(PrinterID("a"));
    Printer a = myTable.GetPrinters().front();
    EXPECT_FALSE(a.IsAvailable());
    EXPECT_EQ(a.GetLastPinged(), 0);
    std::list<Printer> available;
    myTable.GetAvailablePrinters(available);
    EXPECT_TRUE(available.empty());
}

TEST_F(PrinterTable, NewRecordsGoToTheFront) {
    Heard(myTable, "A", "198.18.7.1");
    Heard(myTable, "B", "198.18.7.2");
    Heard(myTable, "C", "198.18.7.3");
    EXPECT_EQ(TablePrinters(myTable), (std::vector<std::string>{"C", "B", "A"}));
    std::list<Printer> available;
    myTable.GetAvailablePrinters(available);
    ASSERT_EQ(available.size(), 3u);
    EXPECT_EQ(available.front().GetID().ToString(), "C");
}

// --- the printer list in the log ---

class PrinterTableSlowLog : public ::testing::Test {
protected:
    // 100 s of machine time in 0.2 s.
    void SetUp() override {
        lumo::test::UseTimeScale(500);
        myTable.Init(kPrinters, {});
    }
    PrinterMgr myTable;
};

TEST_F(PrinterTableSlowLog, TheListIsWrittenEvery180SecondsOrAfterAnInsertion) {
    LogCapture log(2);
    myTable.SetPrinter(PrinterID("A"), RidaAddress("198.18.7.1"));
    EXPECT_EQ(log.Count("Current printer list 1 printers:"), 1u) << log.Dump();
    winhost::Sleep(100000);
    myTable.SetPrinter(PrinterID("A"), RidaAddress("198.18.7.1"));
    EXPECT_EQ(log.Count("Current printer list"), 1u);
    myTable.SetPrinter(PrinterID("B"), RidaAddress("198.18.7.2")); // an insertion
    EXPECT_EQ(log.Count("Current printer list 2 printers:"), 1u);
    EXPECT_EQ(log.Count("inserted B, 198.18.7.2, , Raw 0, AT:3600, PT:3600 CP(0.0) W(0.0)"), 1u);
    EXPECT_EQ(log.Count("Printer B, 198.18.7.2, , Raw 0, AT:3600, PT:3600 CP(0.0) W(0.0)"), 1u);
    winhost::Sleep(100000);
    myTable.SetPrinter(PrinterID("A"), RidaAddress("198.18.7.1"));
    EXPECT_EQ(log.Count("Current printer list"), 2u);
    winhost::Sleep(81000);
    myTable.SetPrinter(PrinterID("A"), RidaAddress("198.18.7.1"));
    EXPECT_EQ(log.Count("Current printer list"), 3u);
}

// Anyone on the network can announce new printers: a flood of them writes the list (a
// line a printer) at most once a machine second, not once for every new printer.
TEST(PrinterTableLog, AFloodOfNewPrintersWritesTheListOnceASecondNotOncePerPrinter) {
    lumo::test::UseTimeScale(0.001); // a machine second lasts 1000 real seconds
    PrinterMgr table;
    table.Init(kPrinters, {});
    LogCapture log(2);
    for (int i = 1; i <= 50; ++i) {
        std::string address = "198.18.9." + std::to_string(i);
        table.UpdatePrinter(PrinterID(address), RidaAddress(address), 0, 1, 0, 2, 0);
    }
    EXPECT_EQ(log.Count("New Printer"), 50u);
    EXPECT_EQ(log.Count("Current printer list 1 printers:"), 1u); // the first insertion
    EXPECT_LE(log.Count("Current printer list"), 2u) << "at most one more second began";
}

// --- the bound on printers that no port uses ---

TEST(PrinterTableBound, TheBoundComesFromTheSettingsKeyAndDefaultsTo1024) {
    PrinterMgr table;
    table.Init(kPrinters, {});
    EXPECT_EQ(table.GetMaxUnusedPrinters(), 1024u);
    Reg(kMonitor + "\\Settings").SetDWORD("MaxUnusedPrinters", 3);
    table.Init(kPrinters, {});
    EXPECT_EQ(table.GetMaxUnusedPrinters(), 3u);
}

class PrinterTableBounded : public ::testing::Test {
protected:
    void SetUp() override {
        lumo::test::UseTimeScale(500);
        Reg(kMonitor + "\\Settings").SetDWORD("MaxUnusedPrinters", 3);
        myTable.Init(kPrinters, IDs({"Used"}));
    }
    void HeardLater(const std::string& anID) {
        winhost::Sleep(2000); // two seconds of machine time: a later time heard
        Heard(myTable, anID, anID);
    }
    PrinterMgr myTable;
};

TEST_F(PrinterTableBounded, TheUnusedPrinterHeardFromLongestAgoGoes) {
    HeardLater("P1");
    HeardLater("P2");
    HeardLater("P3");
    HeardLater("P1"); // heard again: now P2 is the oldest
    LogCapture log(2);
    HeardLater("P4");
    EXPECT_EQ(Sorted(TablePrinters(myTable)), (std::vector<std::string>{"P1", "P3", "P4"}));
    EXPECT_EQ(RegistryPrinters(), (std::vector<std::string>{"P1", "P3", "P4"}));
    EXPECT_TRUE(log.Contains("Printer P2 dropped")) << log.Dump();
}

TEST_F(PrinterTableBounded, PrintersOfPortsAreNeverDropped) {
    myTable.SetPrinter(PrinterID("Used"), RidaAddress("198.18.7.1")); // never heard at all
    for (const char* id : {"P1", "P2", "P3", "P4", "P5", "P6"})
        HeardLater(id);
    EXPECT_EQ(Sorted(TablePrinters(myTable)), (std::vector<std::string>{"P4", "P5", "P6", "Used"}));
    EXPECT_EQ(RegistryPrinters(), (std::vector<std::string>{"P4", "P5", "P6", "Used"}));
}

TEST_F(PrinterTableBounded, FewerUsedIdentitiesDropTheExcessAtOnce) {
    myTable.SetUsedIdentities(IDs({"U1", "U2", "U3", "U4", "U5"}));
    for (const char* id : {"U1", "U2", "U3", "U4", "U5"})
        HeardLater(id);
    EXPECT_EQ(myTable.GetPrinterCount(), 5u);
    myTable.SetUsedIdentities(IDs({"u5"}));
    EXPECT_EQ(Sorted(TablePrinters(myTable)), (std::vector<std::string>{"U2", "U3", "U4", "U5"}));
    myTable.SetMaxUnusedPrinters(1);
    EXPECT_EQ(Sorted(TablePrinters(myTable)), (std::vector<std::string>{"U4", "U5"}));
    EXPECT_EQ(RegistryPrinters(), (std::vector<std::string>{"U4", "U5"}));
}

TEST_F(PrinterTableBounded, ThePrinterJustAddedStaysEvenBeyondTheBound) {
    myTable.SetMaxUnusedPrinters(0);
    // A port being added: its printer comes first, the port table's news after.
    myTable.SetPrinter(PrinterID("NewPort"), RidaAddress("198.18.7.1"));
    EXPECT_EQ(TablePrinters(myTable), std::vector<std::string>{"NewPort"});
    myTable.SetUsedIdentities(IDs({"NewPort"}));
    HeardLater("Stranger");
    HeardLater("Another");
    EXPECT_EQ(Sorted(TablePrinters(myTable)), (std::vector<std::string>{"Another", "NewPort"}));
}

} // namespace
