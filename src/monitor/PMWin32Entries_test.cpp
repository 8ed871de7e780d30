// The monitor's entry points in the process itself: the function tables, the port
// enumeration's buffer byte for byte at every size, handles that were never opened, were
// closed or are 0, out-pointers the spooler leaves out, the Xcv handles and their checks,
// the UI marker, and failures caught at the boundary.
#include "foundation/Reg.h"
#include "ipc/InstanceMutex.h"
#include "monitor/PMInstanceAPI.h"
#include "monitor/PMWin32API.h"
#include "monitor/XcvHandleTable.h"
#include "printers/PrinterMgr.h"
#include "support/LogCapture.h"
#include "support/PortListBytes.h"
#include "support/PrivateNetwork.h"
#include "support/ScriptedNetPort.h"
#include "support/TestMachine.h"
#include "ui/PortDialogs.h"
#include "ui/XcvDispatch.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"
#include "winhost/window.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using lumo::test::LogCapture;
using PmDll::Api::PMWin32API;
using Zorvik::System::Reg;

const std::string kPath = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const std::string kMonitor = "HKEY_LOCAL_MACHINE\\" + kPath;
const std::u16string kWidePath =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";

void UseMachine(const char* anOs) {
    winhost::hosted::MachineConfig config;
    config.os = anOs;
    config.timeScale = 20;
    lumo::test::ConfigureMachine(config);
}

class Entries : public testing::Test {
protected:
    explicit Entries(const char* anOs = "xp-sp2") {
        UseMachine(anOs);
        Reg(kMonitor + "\\Settings").SetDWORD("DbgViewLevel", 3);
    }

    void Configure(std::initializer_list<const char*> theNames) {
        for (const char* name : theNames)
            Reg(kMonitor + "\\" + name).SetStr("PrinterID", "10.0.0.5");
    }

    LPMONITOREX Start() {
        std::u16string path = kWidePath;
        LPMONITOREX table = PMWin32API::PSInitializePrintMonitor(path.data());
        EXPECT_NE(table, nullptr);
        return table;
    }

    std::vector<std::string> Ports() {
        std::vector<std::string> names;
        Reg(kMonitor).GetSubKeyNames(names);
        return names;
    }

    lumo::test::SocketLibrary mySockets;
    LogCapture myLog;
};

TEST_F(Entries, TheNtTableHasItsSizeAndEveryEntryButAddPortEx) {
    LPMONITOREX table = Start();
    EXPECT_EQ(table->dwMonitorSize, 136u);
    const MONITOR& m = table->Monitor;
    EXPECT_EQ(m.pfnEnumPorts, &PMWin32API::EnumPorts);
    EXPECT_EQ(m.pfnOpenPort, &PMWin32API::OpenPort);
    EXPECT_EQ(m.pfnOpenPortEx, &PMWin32API::OpenPortEx);
    EXPECT_EQ(m.pfnStartDocPort, &PMWin32API::StartDocPort);
    EXPECT_EQ(m.pfnWritePort, &PMWin32API::WritePort);
    EXPECT_EQ(m.pfnReadPort, &PMWin32API::ReadPort);
    EXPECT_EQ(m.pfnEndDocPort, &PMWin32API::EndDocPort);
    EXPECT_EQ(m.pfnClosePort, &PMWin32API::ClosePort);
    EXPECT_EQ(m.pfnAddPort, &PMWin32API::AddPort);
    EXPECT_EQ(m.pfnAddPortEx, nullptr);
    EXPECT_EQ(m.pfnConfigurePort, &PMWin32API::ConfigurePort);
    EXPECT_EQ(m.pfnDeletePort, &PMWin32API::DeletePort);
    EXPECT_EQ(m.pfnGetPrinterDataFromPort, &PMWin32API::GetPrinterDataFromPort);
    EXPECT_EQ(m.pfnSetPortTimeOuts, &PMWin32API::SetPortTimeOuts);
    EXPECT_EQ(m.pfnXcvOpenPort, &PMWin32API::XcvOpenPort);
    EXPECT_EQ(m.pfnXcvDataPort, &PMWin32API::XcvDataPort);
    EXPECT_EQ(m.pfnXcvClosePort, &PMWin32API::XcvClosePort);
    EXPECT_TRUE(
        myLog.Contains("PMC:I:PMWin32API::PSInitializePrintMonitor - Starting (Win NT4/2000/XP)"));
    EXPECT_TRUE(myLog.Contains("Registry path: '" + kPath + "'"));
    EXPECT_TRUE(myLog.Contains("This is the default lumo monitor"));
    EXPECT_TRUE(PmDll::Api::PMInstanceAPI::Instance().IsRunning());
    EXPECT_TRUE(PMWin32API::PSShutdownPortMonitor(0));
    EXPECT_FALSE(PmDll::Api::PMInstanceAPI::Instance().IsRunning());
}

TEST_F(Entries, TheVariantsPathStartsNoEndpoints) {
    Reg("HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorsa\\LUMO Print Monitor\\Settings")
        .SetDWORD("DbgViewLevel", 3);
    std::u16string path = u"SOFTWARE\\Dorsa\\LUMO Print Monitor";
    ASSERT_NE(PMWin32API::PSInitializePrintMonitor(path.data()), nullptr);
    EXPECT_TRUE(myLog.Contains("PMT:T:PMWin32API::PSInitializePrintMonitor - This is MS/TCPMON"));
    EXPECT_FALSE(PmDll::Api::PMInstanceAPI::Instance().IsRunning());
    EXPECT_EQ(
        Reg("HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorsa\\LUMO Print Monitor").GetDWORD("LUMOCompliant", 0),
        3u);
}

TEST(PortMonitorKind, IsDecidedByTheMonitorsRootIgnoringCase) {
    struct {
        const char* path;
        bool variant;
    } cases[] = {
        {"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port", false},
        {"system\\currentcontrolset\\control\\print\\monitors\\velk lumo port", false},
        {"SOFTWARE\\Dorsa\\LUMO Print Monitor", true},
        {"SOFTWARE\\Dorsa\\LUMO Print Monitor\\Monitors\\Standard TCP/IP Port", true},
        {"VELK LUMO Port", true},
        {"SYSTEM\\CurrentControlSet\\Control\\Print", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PMWin32API::IsTcpPortMonitor(c.path), c.variant) << c.path;
}

TEST_F(Entries, TheNinetyFiveFamilyGetsItsThirteenEntries) {
    MONITOR9X table;
    std::memset(&table, 0xAB, sizeof table);
    std::string path = kPath;
    ASSERT_TRUE(PMWin32API::PSInitializeMonitorEx(path.data(), &table));
    EXPECT_EQ(table.pfnEnumPorts, &PMWin32API::EnumPorts);
    EXPECT_EQ(table.pfnOpenPortEx, nullptr);
    EXPECT_EQ(table.pfnConfigurePort, &PMWin32API::ConfigurePort);
    EXPECT_EQ(table.pfnSetPortTimeOuts, &PMWin32API::SetPortTimeOuts);
    EXPECT_TRUE(myLog.Contains("Starting on '2,5,1,2,0'"));
    EXPECT_TRUE(PmDll::Api::PMInstanceAPI::Instance().IsRunning());
    EXPECT_FALSE(PMWin32API::PSInitializeMonitorEx(path.data(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    PMWin32API::PSShutdownPortMonitor(0);
}

TEST_F(Entries, WithoutAStartEveryEntryFailsAtTheBoundary) {
    HANDLE handle = nullptr;
    std::u16string name = u"P1";
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(PMWin32API::EnumPorts(nullptr, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(PMWin32API::OpenPort(name.data(), &handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(PMWin32API::PSShutdownPortMonitor(1));
    EXPECT_FALSE(PMWin32API::PSClosePortMonitor());
    PMWin32API::PSRestoreState();
    EXPECT_TRUE(myLog.Contains(":E:PMWin32API::EnumPorts - Other Error"));
    EXPECT_TRUE(myLog.Contains(":E:PMWin32API::OpenPort - Other Error"));
    EXPECT_TRUE(myLog.Contains(":E:PMWin32API::PSShutdownPortMonitor - Unhandled error"));
    EXPECT_TRUE(myLog.Contains(":E:PMWin32API::PSClosePortMonitor - Unhandled error"));
    EXPECT_TRUE(myLog.Contains(":E:PMWin32API::PSRestoreState - Unhandled error"));
}

// --- the port enumeration ---

TEST_F(Entries, TwoPortsAtLevelTwoNeed194BytesLaidOutFromBothEnds) {
    Configure({"A", "BB"});
    Start();
    std::vector<BYTE> buffer(400, 0xEE);
    // Every size short of the need: refused, the buffer untouched.
    for (DWORD size = 0; size < 194; ++size) {
        DWORD needed = 0, count = 99;
        SetLastError(0);
        ASSERT_FALSE(PMWin32API::EnumPorts(nullptr, 2, buffer.data(), size, &needed, &count))
            << size;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(needed, 194u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(buffer[0], 0xEE);
    }
    DWORD needed = 0, count = 0;
    ASSERT_TRUE(PMWin32API::EnumPorts(nullptr, 2, buffer.data(), 194, &needed, &count));
    EXPECT_EQ(needed, 194u);
    EXPECT_EQ(count, 2u);
    std::vector<BYTE> expected = lumo::test::TwoPortsAtLevelTwo(buffer.data());
    ASSERT_EQ(expected.size(), 194u);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 194), expected);
    EXPECT_EQ(buffer[194], 0xEE);
    auto* info = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(info[1].pPortName), u"BB");
    EXPECT_EQ(std::u16string(info[0].pMonitorName), u"VELK LUMO Port");
    EXPECT_TRUE(myLog.Contains("port 'A'"));

    // A larger buffer: the texts sit at its end, the rest is zero.
    std::vector<BYTE> large(300, 0xEE);
    ASSERT_TRUE(PMWin32API::EnumPorts(nullptr, 2, large.data(), 300, &needed, &count));
    auto* records = reinterpret_cast<PORT_INFO_2W*>(large.data());
    EXPECT_EQ(reinterpret_cast<BYTE*>(records[0].pPortName), large.data() + 296);
    EXPECT_EQ(large[100], 0);
}

TEST_F(Entries, LevelOneAndPortsAddedAtRunTime) {
    Configure({"A", "BB"});
    Start();
    std::string name;
    std::vector<BYTE> buffer(26);
    DWORD needed = 0, count = 0;
    ASSERT_TRUE(PMWin32API::EnumPorts(nullptr, 1, buffer.data(), 26, &needed, &count));
    EXPECT_EQ(needed, (1 + 1) * 2 + 8 + (2 + 1) * 2 + 8u);
    auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer.data());
    EXPECT_EQ(std::u16string(info[0].pName), u"A");
    EXPECT_EQ(reinterpret_cast<BYTE*>(info[0].pName), buffer.data() + 22);
    EXPECT_EQ(reinterpret_cast<BYTE*>(info[1].pName), buffer.data() + 16);
    // Another level lists nothing.
    EXPECT_TRUE(PMWin32API::EnumPorts(nullptr, 3, nullptr, 0, &needed, &count));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(Entries, NoPortsIsSuccessWithNothingWhateverTheBuffer) {
    Start();
    BYTE buffer[4] = {1, 2, 3, 4};
    for (DWORD size : {0u, 4u}) {
        DWORD needed = 7, count = 7;
        EXPECT_TRUE(PMWin32API::EnumPorts(nullptr, 2, buffer, size, &needed, &count));
        EXPECT_EQ(needed, 0u);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_TRUE(myLog.Contains("No ports in the list"));
    // Out-pointers left out are not written.
    EXPECT_TRUE(PMWin32API::EnumPorts(nullptr, 2, nullptr, 0, nullptr, nullptr));
    Configure({"A"});
}

TEST_F(Entries, EnumPortsWithoutPlacesForItsCountsOrWithoutABuffer) {
    Configure({"A"});
    Start();
    std::vector<BYTE> buffer(100);
    EXPECT_TRUE(PMWin32API::EnumPorts(nullptr, 1, buffer.data(), 100, nullptr, nullptr));
    EXPECT_EQ(std::u16string(reinterpret_cast<PORT_INFO_1W*>(buffer.data())->pName), u"A");
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(PMWin32API::EnumPorts(nullptr, 1, nullptr, 100, &needed, &count));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
}

class Entries95 : public Entries {
protected:
    Entries95() : Entries("98") {}
};

TEST_F(Entries95, TextsAreEightBitOnTheNinetyFiveFamily) {
    Configure({"A", "BB"});
    MONITOR9X table;
    std::string path = kPath;
    ASSERT_TRUE(PMWin32API::PSInitializeMonitorEx(path.data(), &table));
    std::vector<BYTE> buffer(129);
    DWORD needed = 0, count = 0;
    ASSERT_FALSE(table.pfnEnumPorts(nullptr, 2, buffer.data(), 128, &needed, &count));
    EXPECT_EQ(needed, 2 * 32 + (1 + 14 + 14 + 3) + (2 + 14 + 14 + 3u));
    ASSERT_TRUE(table.pfnEnumPorts(nullptr, 2, buffer.data(), 129, &needed, &count));
    auto* info = reinterpret_cast<PORT_INFO_1A*>(buffer.data());
    EXPECT_STREQ(info[0].pName, "A");
    EXPECT_EQ(reinterpret_cast<BYTE*>(info[0].pName), buffer.data() + 127);
    // Names come in 8-bit, as the spooler of that family passes them.
    char name[] = "BB";
    HANDLE handle = nullptr;
    EXPECT_TRUE(table.pfnOpenPort(reinterpret_cast<LPWSTR>(name), &handle));
    EXPECT_EQ(handle, reinterpret_cast<HANDLE>(1));
    PMWin32API::PSShutdownPortMonitor(0);
}

// --- handles ---

TEST_F(Entries, HandlesThatWereNeverOpenedWereClosedOrAreZeroAreRefused) {
    Configure({"A"});
    Start();
    std::u16string name = u"A";
    HANDLE closed = nullptr;
    ASSERT_TRUE(PMWin32API::OpenPort(name.data(), &closed));
    ASSERT_TRUE(PMWin32API::ClosePort(closed));
    for (HANDLE handle :
         {HANDLE{nullptr}, closed, reinterpret_cast<HANDLE>(42), reinterpret_cast<HANDLE>(&name)}) {
        BYTE buffer[8] = {};
        DWORD n = 5;
        std::u16string printer = u"Office";
        SetLastError(0);
        EXPECT_FALSE(PMWin32API::StartDocPort(handle, printer.data(), 1, 1, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(PMWin32API::WritePort(handle, buffer, 8, &n));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(PMWin32API::ReadPort(handle, buffer, 8, &n));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(PMWin32API::EndDocPort(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(
            PMWin32API::GetPrinterDataFromPort(handle, 1035, nullptr, nullptr, 0, nullptr, 0, &n));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_TRUE(PMWin32API::ClosePort(handle));
        EXPECT_FALSE(PMWin32API::SetPortTimeOuts(handle, nullptr, 0));
        EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    }
}

TEST_F(Entries, OutPointersTheSpoolerLeavesOutAreNotWritten) {
    Configure({"A"});
    Start();
    std::u16string name = u"A";
    EXPECT_FALSE(PMWin32API::OpenPort(name.data(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(PMWin32API::OpenPortEx(name.data(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(PMWin32API::XcvOpenPort(name.data(), 0, nullptr));
    EXPECT_EQ(PmDll::Api::XcvHandleTable::Instance().Count(), 0u);
    HANDLE handle = reinterpret_cast<HANDLE>(99);
    ASSERT_TRUE(PMWin32API::OpenPortEx(name.data(), nullptr, &handle, nullptr));
    EXPECT_EQ(handle, reinterpret_cast<HANDLE>(1));
    EXPECT_TRUE(myLog.Contains("PMC:I:PMWin32API::OpenPortEx - ->"));
    EXPECT_TRUE(myLog.Contains("aRet = 1"));
    BYTE buffer[4] = {};
    EXPECT_FALSE(PMWin32API::WritePort(handle, buffer, 4, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE); // no transport yet
    EXPECT_FALSE(PMWin32API::WritePort(handle, nullptr, 4, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(PMWin32API::ReadPort(handle, nullptr, 4, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(PMWin32API::ReadPort(handle, buffer, 4, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(PMWin32API::GetPrinterDataFromPort(handle, 1035, nullptr, nullptr, 0, nullptr, 64,
                                                    nullptr));
    EXPECT_FALSE(PMWin32API::StartDocPort(handle, nullptr, 1, 1, nullptr));
    EXPECT_TRUE(myLog.Contains("Printer name = "));
}

TEST_F(Entries, AFailureInsideAnEntryEndsThereWithItsLogLine) {
    lumo::test::ScriptedNetPortFactory transports;
    lumo::test::NetPortScript script;
    script.throwOnWrite = true;
    transports.SetScript(script);
    Configure({"A"});
    Start();
    PmDll::Pm::PrinterMgr::Instance().UpdatePrinter(
        PmDll::Pm::PrinterID("10.0.0.5"), PmDll::Net::Rida::RidaAddress("10.0.0.5"), 0, 2, 1, 3, 0);
    std::u16string name = u"A", printer = u"Office";
    HANDLE handle = nullptr;
    ASSERT_TRUE(PMWin32API::OpenPort(name.data(), &handle));
    ASSERT_TRUE(PMWin32API::StartDocPort(handle, printer.data(), 4, 1, nullptr));
    BYTE data[3] = {1, 2, 3};
    DWORD written = 0;
    EXPECT_FALSE(PMWin32API::WritePort(handle, data, 3, &written));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(myLog.Contains("PMC:E:PMWin32API::WritePort - Other Error"));
    // The port still serves.
    EXPECT_TRUE(PMWin32API::EndDocPort(handle));
    EXPECT_TRUE(PMWin32API::ClosePort(handle));
}

// --- port administration and the UI marker ---

class MarkerDialogs : public PmDll::Gui::PortDialogs {
public:
    MarkerDialogs() { Set(this); }
    ~MarkerDialogs() override { Set(nullptr); }
    void RunAddPortDialog(HWND) override { Note(); }
    void RunConfigurePortDialog(HWND, const std::string&) override { Note(); }
    int ShowMessageBox(HWND, const std::string&, UINT) override { return IDOK; }
    int calls = 0;
    int withMarker = 0;

private:
    void Note() {
        ++calls;
        withMarker += Zorvik::Com::InstanceMutex::Exists(PMWin32API::kUiMutexName) ? 1 : 0;
    }
};

TEST_F(Entries, PortAdministrationHoldsTheUiMarkerForItsLength) {
    MarkerDialogs dialogs;
    Configure({"A"});
    Start();
    HWND window = winhost::GetDesktopWindow();
    std::u16string name = u"A";
    EXPECT_TRUE(PMWin32API::AddPort(nullptr, window, nullptr));
    EXPECT_TRUE(PMWin32API::ConfigurePort(nullptr, window, name.data()));
    EXPECT_FALSE(PMWin32API::AddPort(nullptr, nullptr, nullptr));
    EXPECT_EQ(dialogs.calls, 2);
    EXPECT_EQ(dialogs.withMarker, 2);
    EXPECT_FALSE(Zorvik::Com::InstanceMutex::Exists(PMWin32API::kUiMutexName));
    EXPECT_TRUE(PMWin32API::DeletePort(nullptr, nullptr, name.data()));
    EXPECT_TRUE(Ports().empty() || Ports() == std::vector<std::string>{"Settings"});
}

// --- Xcv ---

TEST_F(Entries, XcvHandlesAreCheckedAgainstTheLiveOnesBeforeAnythingOfThemIsRead) {
    Start();
    std::u16string function = u"MonitorUI";
    BYTE out[16];
    DWORD needed = 77;
    // None, and a pointer the monitor never gave out, even one that looks like a handle.
    struct Lookalike {
        DWORD marker = 0x6801;
    } lookalike;
    for (HANDLE handle : {HANDLE{nullptr}, static_cast<HANDLE>(&lookalike)}) {
        myLog.Clear();
        EXPECT_EQ(
            PMWin32API::XcvDataPort(handle, function.data(), nullptr, 0, out, sizeof out, &needed),
            ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(myLog.Contains(":E:PMWin32API::XcvDataPort - Invalid session"));
        EXPECT_FALSE(PMWin32API::XcvClosePort(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(needed, 77u);
    std::u16string object = u",XcvMonitor VELK LUMO Port";
    HANDLE xcv = nullptr;
    ASSERT_TRUE(PMWin32API::XcvOpenPort(object.data(), 1, &xcv));
    EXPECT_TRUE(myLog.Contains("Port ',XcvMonitor VELK LUMO Port', hXcv "));
    // The calls themselves come with the Xcv channel: until then every name is unknown.
    EXPECT_EQ(PMWin32API::XcvDataPort(xcv, function.data(), nullptr, 0, out, sizeof out, &needed),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(myLog.Contains(":E:RpcMgr::CallFunction - Not a valid function 'MonitorUI'"));
    EXPECT_EQ(needed, 0u);
    EXPECT_TRUE(PMWin32API::XcvClosePort(xcv));
    EXPECT_FALSE(PMWin32API::XcvClosePort(xcv)); // closed: no longer live
    EXPECT_EQ(PMWin32API::XcvDataPort(xcv, function.data(), nullptr, 0, out, sizeof out, &needed),
              ERROR_INVALID_PARAMETER);
}

// A dispatch that answers one call with what it was given, and throws at another.
class EchoDispatch : public PmDll::Api::XcvDispatch {
public:
    DWORD CallFunction(const std::string& aName, const BYTE* anInput, DWORD anInputSize,
                       BYTE* anOutput, DWORD anOutputSize, DWORD& aNeeded) override {
        if (aName == "Throw")
            throw std::runtime_error("scripted");
        aNeeded = anInputSize;
        if (anOutputSize < anInputSize)
            return ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(anOutput, anInput, anInputSize);
        return aName == "Echo" ? ERROR_SUCCESS : 1242;
    }
};

TEST_F(Entries, XcvCallsReachTheirHandlesDispatchAndItsStatusIsTheResult) {
    PmDll::Api::XcvDispatch::SetFactory(
        [] { return std::unique_ptr<PmDll::Api::XcvDispatch>(std::make_unique<EchoDispatch>()); });
    Start();
    HANDLE xcv = nullptr;
    std::u16string object = u"Office";
    ASSERT_TRUE(PMWin32API::XcvOpenPort(object.data(), 1, &xcv));
    std::u16string echo = u"Echo", other = u"Other", failing = u"Throw";
    BYTE in[5] = {'h', 'e', 'l', 'l', 'o'};
    BYTE out[8] = {};
    DWORD needed = 0;
    EXPECT_EQ(PMWin32API::XcvDataPort(xcv, echo.data(), in, 5, out, 2, &needed),
              ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, 5u);
    EXPECT_EQ(PMWin32API::XcvDataPort(xcv, echo.data(), in, 5, out, 8, &needed), ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(out, "hello", 5), 0);
    EXPECT_EQ(PMWin32API::XcvDataPort(xcv, other.data(), in, 5, out, 8, nullptr), 1242u);
    EXPECT_TRUE(myLog.Contains("DataName 'Echo', in 5 bytes, out 8 bytes"));
    EXPECT_EQ(PMWin32API::XcvDataPort(xcv, failing.data(), in, 5, out, 8, &needed),
              ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(myLog.Contains(":E:PMWin32API::XcvDataPort - Other Error"));
    EXPECT_TRUE(PMWin32API::XcvClosePort(xcv));
    PmDll::Api::XcvDispatch::SetFactory(nullptr);
}

// --- start and stop ---

TEST_F(Entries, AShutdownParksTheHandlesAndTheCloseTellsWhetherAnyIsLeft) {
    Configure({"A", "BB"});
    Start();
    std::u16string a = u"A", bb = u"BB";
    HANDLE ha = nullptr, hb = nullptr;
    ASSERT_TRUE(PMWin32API::OpenPort(a.data(), &ha));
    ASSERT_TRUE(PMWin32API::OpenPort(bb.data(), &hb));
    EXPECT_FALSE(PMWin32API::PSClosePortMonitor());
    EXPECT_TRUE(PMWin32API::PSShutdownPortMonitor(1));
    EXPECT_TRUE(myLog.Contains("PMC:I:PMWin32API::PSShutdownPortMonitor - ->"));
    EXPECT_EQ(Reg(kMonitor + "\\OpenedPorts\\BB").GetDWORD("Handle", 9), 1u);
    EXPECT_TRUE(PMWin32API::PSClosePortMonitor());
    // Refused now, as the monitor shuts down.
    HANDLE again = nullptr;
    EXPECT_FALSE(PMWin32API::OpenPort(a.data(), &again));
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
}

} // namespace
