// The built module RUZERAR.DLL as the spooler drives it: loaded with the platform's loader
// into this process, started on the default path and on the variant's, its ports listed,
// opened, written, parked across a shutdown and a new module instance, ports added by
// another process through the control endpoints, the firewall step, and bad handles,
// missing out-pointers, broken registry records and many threads at once.
#include "SimProcess.h"
#include "foundation/File.h"
#include "foundation/Reg.h"
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/LumoJobDriver.h"
#include "support/PortListBytes.h"
#include "support/RidaTestKit.h"
#include "support/SpoolerDriver.h"
#include "support/SpoolerStandIn.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/spooler.h"
#include "winhost/text.h"

#include <algorithm>
#include <elf.h>
#include <atomic>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace {

using lumo::test::ProgramResult;
using lumo::test::SpoolerDriver;
using Zorvik::System::Reg;

const std::string kPath = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const std::string kMonitor = "HKEY_LOCAL_MACHINE\\" + kPath;
const std::string kVariantPath = "SOFTWARE\\Dorsa\\LUMO Print Monitor";
const std::string kTcpmonPorts =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP "
    "Port\\Ports";

// A machine of the given system whose clock runs ten times as fast; the monitor writes
// its trace to its log file.
void UseMachine(const char* anOs = "xp-sp2") {
    winhost::hosted::MachineConfig config;
    config.os = anOs;
    config.timeScale = 10;
    lumo::test::ConfigureMachine(config);
    for (const std::string& key : {kMonitor, "HKEY_LOCAL_MACHINE\\" + kVariantPath})
        Reg(key + "\\Settings").SetDWORD("DbgFileLevel", 3);
}

std::string LogFile() {
    auto path = winhost::hosted::ToHostPath("C:\\Windows\\System32\\RUZERAR.LOG");
    std::ifstream in(path ? *path : "", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Logged(const std::string& aLine) {
    return LogFile().find(aLine) != std::string::npos;
}

// Ports as an administrator imports them with the registry tool.
void ImportPorts(const std::vector<std::pair<std::string, std::string>>& thePorts) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (const auto& [name, id] : thePorts)
        text += "[" + kMonitor + "\\" + name + "]\n" +
                (id.empty() ? std::string() : "\"PrinterID\"=\"" + id + "\"\n") + "\n";
    std::string file = lumo::test::MakeTempFolder("import") + "/ports.reg";
    std::ofstream(file) << text;
    ProgramResult r = lumo::test::RunProgram("lumo-cli", {"reg", "import", file});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

ProgramResult Installer(const std::vector<std::string>& theArgs) {
    return lumo::test::RunProgram("lumo-test-instanceclient", theArgs);
}

class Module : public testing::Test {
protected:
    explicit Module(const char* anOs = "xp-sp2") { UseMachine(anOs); }

    void StartOn(const std::string& aPath = kPath) {
        std::string error;
        ASSERT_TRUE(mySpooler.Load(&error)) << error;
        ASSERT_NE(mySpooler.Start(aPath), nullptr);
    }

    SpoolerDriver mySpooler;
};

TEST_F(Module, StartsOnTheDefaultPathWithItsTableItsValuesAndItsEndpoints) {
    StartOn();
    const MONITOREX* table = mySpooler.Start(kPath); // a second start changes nothing
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->dwMonitorSize, 136u);
    const auto* entries = reinterpret_cast<void* const*>(&table->Monitor);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(entries[i] == nullptr, i == 9) << "entry " << i; // AddPortEx is none
    Reg monitor(kMonitor);
    EXPECT_EQ(monitor.GetDWORD("LUMOCompliant", 0), 3u);
    EXPECT_EQ(monitor.GetDWORD("LUMOCompliant2", 0), 3u);
    Zorvik::System::File::Version v = Zorvik::System::File::GetFileVersion(
        winhost::hosted::ToWindowsPath(lumo::test::BuildOutput("RUZERAR.DLL")));
    char version[64];
    std::snprintf(version, sizeof version, "%u.%02u.%u.%03u", v.major, v.minor, v.build,
                  v.revision);
    EXPECT_EQ(monitor.GetStr("Version", ""), version);
    EXPECT_EQ(Reg(kMonitor + "\\Settings").GetDWORD("DbgViewLevel", 9), 0u);
    EXPECT_TRUE(Logged("PMC:I:PMWin32API::PSInitializePrintMonitor - Starting (Win NT4/2000/XP)"));
    EXPECT_TRUE(
        Logged("PMC:T:PMWin32API::PSInitializePrintMonitor - This is the default lumo monitor"));

    ProgramResult r = Installer({"version"});
    EXPECT_EQ(r.out, std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                         std::to_string(v.build) + "." + std::to_string(v.revision) + "\n")
        << r.err;
    ASSERT_TRUE(mySpooler.Shutdown(false));
    EXPECT_EQ(Installer({"version"}).out, "0.0.0.0\n");
    // Unloaded for real, saying goodbye in its log on the way.
    HMODULE module = mySpooler.Module();
    mySpooler.Free();
    std::string windowsPath =
        winhost::hosted::ToWindowsPath(lumo::test::BuildOutput("RUZERAR.DLL"));
    EXPECT_EQ(winhost::GetModuleHandleA(windowsPath.c_str()), nullptr);
    (void)module;
    EXPECT_TRUE(Logged("PMC:T:PortMonitorApp::ExitInstance - Dll '"));
}

TEST_F(Module, StartsOnTheVariantsPathAsTheMonitorOfTheTcpipPorts) {
    StartOn(kVariantPath);
    EXPECT_TRUE(Logged("PMT:T:PMWin32API::PSInitializePrintMonitor - This is MS/TCPMON"));
    // The proxy tells the variant by the spooler's path and switches the module's roots to
    // the variant's own; the working monitor then finds the path below them.
    EXPECT_TRUE(Logged("PMT:T:PMProxy::IsTcpPortMonitor - Compare registry path "
                       "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\PRINT\\MONITORS with "
                       "SOFTWARE\\DORSA\\LUMO PRINT MONITOR"));
    EXPECT_TRUE(Logged("PMT:T:PMProxy::PInitializePrintMonitor - This is the MS/TCPMON monitor"));
    EXPECT_TRUE(Logged("PMT:T:PMWin32API::IsTcpPortMonitor - Compare reristry path "
                       "SOFTWARE\\DORSA\\LUMO PRINT MONITOR\\MONITORS with "
                       "SOFTWARE\\DORSA\\LUMO PRINT MONITOR"));
    EXPECT_EQ(Reg("HKEY_LOCAL_MACHINE\\" + kVariantPath).GetDWORD("LUMOCompliant", 0), 3u);
    // The variant serves no control endpoints.
    EXPECT_EQ(Installer({"version"}).out, "0.0.0.0\n");
    EXPECT_EQ(Installer({"addport", "10.0.0.7"}).out, "1722 \n");
    // A port of the TCP/IP monitor is opened by its name.
    Reg(kTcpmonPorts + "\\IP_10.0.0.9").SetStr("IPAddress", "10.0.0.9");
    DWORD error = 0;
    HANDLE handle = mySpooler.Open("IP_10.0.0.9", &error);
    ASSERT_NE(handle, nullptr) << error;
    EXPECT_FALSE(mySpooler.Read(handle, &error));
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED); // open, with no transport yet
    EXPECT_TRUE(mySpooler.ClosePort(handle));
}

TEST_F(Module, ListsItsPortsInThePlatformsLayoutAtEveryBufferSize) {
    ImportPorts({{"A", "10.0.0.1"}, {"BB", "10.0.0.2"}});
    StartOn();
    for (DWORD size = 0; size < 194; ++size) {
        SpoolerDriver::Enumeration e = mySpooler.EnumPorts(2, size);
        ASSERT_FALSE(e.result) << size;
        EXPECT_EQ(e.error, ERROR_INSUFFICIENT_BUFFER) << size;
        EXPECT_EQ(e.needed, 194u) << size;
        EXPECT_EQ(std::count(e.buffer.begin(), e.buffer.end(), 0xEE), size) << "touched " << size;
    }
    SpoolerDriver::Enumeration e = mySpooler.EnumPorts(2, 194);
    ASSERT_TRUE(e.result) << e.error;
    EXPECT_EQ(e.count, 2u);
    EXPECT_EQ(e.buffer, lumo::test::TwoPortsAtLevelTwo(e.buffer.data()));
    EXPECT_EQ(mySpooler.PortNames(), (std::vector<std::string>{"A", "BB"}));
    for (DWORD size = 0; size <= 26; ++size)
        EXPECT_EQ(mySpooler.EnumPorts(1, size).result != FALSE, size == 26) << size;
}

TEST_F(Module, HandlesSurviveAShutdownAndANewModuleInstance) {
    ImportPorts({{"A", "10.0.0.1"}, {"BB", "10.0.0.2"}, {"C", "10.0.0.3"}});
    StartOn();
    HANDLE a = mySpooler.Open("A");
    HANDLE bb = mySpooler.Open("BB");
    HANDLE c = mySpooler.Open("C");
    EXPECT_EQ(a, reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(mySpooler.Open("A"), a); // the same port twice: the same handle
    ASSERT_TRUE(mySpooler.ClosePort(bb));
    EXPECT_FALSE(mySpooler.Close()); // handles are open
    ASSERT_TRUE(mySpooler.Shutdown(true));
    EXPECT_TRUE(mySpooler.Close()); // parked, so none is open
    Reg opened(kMonitor + "\\OpenedPorts");
    EXPECT_EQ(opened.GetDWORD("ArrayCount", 0), 3u);
    EXPECT_EQ(Reg(kMonitor + "\\OpenedPorts\\A").GetDWORD("Handle", 9), 0u);
    EXPECT_EQ(Reg(kMonitor + "\\OpenedPorts\\C").GetDWORD("Handle", 9), 2u);
    mySpooler.Free();

    std::string error;
    ASSERT_TRUE(mySpooler.Load(&error)) << error;
    ASSERT_NE(mySpooler.Start(kPath), nullptr);
    mySpooler.Restore();
    EXPECT_FALSE(opened.KeyExists());
    // The handles mean the ports they meant: open ones answer as ports without a
    // transport do, the empty slot as no handle.
    DWORD readA = 0, readBB = 0, readC = 0;
    mySpooler.Read(a, &readA);
    mySpooler.Read(bb, &readBB);
    mySpooler.Read(c, &readC);
    EXPECT_EQ(readA, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(readBB, ERROR_INVALID_HANDLE);
    EXPECT_EQ(readC, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(mySpooler.Open("C"), c);
    EXPECT_EQ(mySpooler.Open("BB"), bb); // the free slot again
    for (HANDLE h : {a, bb, c})
        EXPECT_TRUE(mySpooler.ClosePort(h));
    EXPECT_TRUE(mySpooler.Close());
}

TEST_F(Module, AnotherProcessAddsPortsThroughTheControlEndpoints) {
    lumo::test::SpoolerStandIn spooler; // the module asks the spooler for its ports
    StartOn();
    EXPECT_EQ(Installer({"addport", "10.0.0.7"}).out, "0 10_0_0_7.\n");
    EXPECT_EQ(Installer({"silent", "10.0.0.1", ""}).out, "0\n");
    EXPECT_EQ(Installer({"silent", "10.0.0.1", ""}).out, "0\n"); // the same again
    EXPECT_EQ(Installer({"silent", "10.0.0.2", "Office"}).out, "0\n");
    EXPECT_EQ(Installer({"addport", std::string(79, 'a')}).out, "2250 \n");
    EXPECT_EQ(Installer({"silent", "10.0.0.3", "a;b"}).out, "2250\n");
    EXPECT_EQ(mySpooler.PortNames(),
              (std::vector<std::string>{"Office", "10_0_0_1.", "10_0_0_7."}));
    EXPECT_EQ(Reg(kMonitor + "\\10_0_0_7.").GetStr("PrinterID", ""), "10.0.0.7");
    EXPECT_EQ(Reg(kMonitor + "\\Printers\\10.0.0.7").GetStr("Address", ""), "10.0.0.7");
    // The port opens at once.
    HANDLE handle = mySpooler.Open("10_0_0_7.");
    EXPECT_NE(handle, nullptr);
    mySpooler.ClosePort(handle);
}

TEST_F(Module, EveryEntryRefusesHandlesThatWereNeverOpenedWereClosedOrAreZero) {
    ImportPorts({{"A", "10.0.0.1"}});
    StartOn();
    HANDLE closed = mySpooler.Open("A");
    mySpooler.ClosePort(closed);
    const MONITOR& m = mySpooler.Table();
    for (HANDLE handle : {HANDLE{nullptr}, closed, reinterpret_cast<HANDLE>(77)}) {
        DWORD error = 0;
        EXPECT_FALSE(mySpooler.StartDoc(handle, "Office", 1, &error));
        EXPECT_EQ(error, ERROR_INVALID_HANDLE);
        EXPECT_FALSE(mySpooler.Write(handle, "data", &error));
        EXPECT_EQ(error, ERROR_INVALID_HANDLE);
        EXPECT_FALSE(mySpooler.Read(handle, &error));
        EXPECT_EQ(error, ERROR_INVALID_HANDLE);
        EXPECT_FALSE(m.pfnEndDocPort(handle));
        EXPECT_EQ(SpoolerDriver::LastError(), ERROR_INVALID_HANDLE);
        DWORD returned = 9;
        BYTE out[8];
        EXPECT_FALSE(m.pfnGetPrinterDataFromPort(handle, 1035, nullptr, nullptr, 0,
                                                 reinterpret_cast<LPWSTR>(out), 8, &returned));
        EXPECT_EQ(SpoolerDriver::LastError(), ERROR_INVALID_HANDLE);
        EXPECT_TRUE(m.pfnClosePort(handle));
        EXPECT_FALSE(m.pfnSetPortTimeOuts(handle, nullptr, 0));
        EXPECT_EQ(SpoolerDriver::LastError(), ERROR_CALL_NOT_IMPLEMENTED);
        BYTE xcvOut[8];
        DWORD needed = 5;
        std::u16string name = u"MonitorUI";
        EXPECT_EQ(m.pfnXcvDataPort(handle, name.data(), nullptr, 0, xcvOut, 8, &needed),
                  ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(m.pfnXcvClosePort(handle));
        EXPECT_EQ(SpoolerDriver::LastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(Logged("PMC:E:PortMgr::ClosePort - Port handle 1 was not open"));
    EXPECT_TRUE(Logged("PMC:E:PMWin32API::XcvDataPort - Invalid session"));
}

TEST_F(Module, OutPointersTheSpoolerLeavesOutAndXcvHandlesOfItsOwn) {
    ImportPorts({{"A", "10.0.0.1"}});
    StartOn();
    const MONITOR& m = mySpooler.Table();
    std::u16string a = u"A";
    EXPECT_FALSE(m.pfnOpenPort(a.data(), nullptr));
    EXPECT_EQ(SpoolerDriver::LastError(), ERROR_INVALID_PARAMETER);
    HANDLE handle = nullptr;
    ASSERT_TRUE(m.pfnOpenPortEx(a.data(), nullptr, &handle, nullptr));
    BYTE data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(m.pfnWritePort(handle, data, 4, nullptr));
    EXPECT_FALSE(m.pfnReadPort(handle, data, 4, nullptr));
    EXPECT_FALSE(
        m.pfnGetPrinterDataFromPort(handle, 1035, nullptr, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_TRUE(m.pfnEnumPorts(nullptr, 1, nullptr, 0, nullptr, nullptr) == FALSE);
    EXPECT_EQ(SpoolerDriver::LastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(m.pfnClosePort(handle));
    // Xcv: a handle of its own is served, a foreign pointer is never followed.
    HANDLE xcv = nullptr;
    std::u16string object = u",XcvMonitor VELK LUMO Port", function = u"MonitorUI";
    EXPECT_FALSE(m.pfnXcvOpenPort(object.data(), 1, nullptr));
    ASSERT_TRUE(m.pfnXcvOpenPort(object.data(), 1, &xcv));
    DWORD needed = 0;
    BYTE out[16];
    EXPECT_EQ(m.pfnXcvDataPort(xcv, function.data(), nullptr, 0, out, 16, nullptr),
              ERROR_INVALID_PARAMETER);
    struct {
        DWORD marker = 0x6801;
        BYTE rest[64] = {};
    } foreign;
    EXPECT_EQ(m.pfnXcvDataPort(&foreign, function.data(), nullptr, 0, out, 16, &needed),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(m.pfnXcvClosePort(xcv));
    EXPECT_FALSE(m.pfnXcvClosePort(xcv));
    EXPECT_TRUE(Logged("PMC:E:RpcMgr::CallFunction - Not a valid function 'MonitorUI'"));
}

TEST_F(Module, PortKeysWithoutIdentityAndABrokenOpenedPortsKeyAreTakenAsTheyCome) {
    ImportPorts({{"NoID", ""}, {"A", "10.0.0.1"}});
    Reg(kTcpmonPorts + "\\IP_10.0.0.9").SetStr("IPAddress", "10.0.0.9");
    std::string opened = kMonitor + "\\OpenedPorts";
    Reg(opened).SetDWORD("ArrayCount", 3);
    Reg(opened + "\\A").SetDWORD("Handle", 2);
    Reg(opened + "\\NoID").SetDWORD("Unrelated", 1);     // written half: no "Handle"
    Reg(opened + "\\IP_10.0.0.9").SetDWORD("Handle", 0); // no port of ours
    Reg(opened + "\\Unknown").SetDWORD("Handle", 99999);
    StartOn();
    EXPECT_EQ(mySpooler.PortNames(), (std::vector<std::string>{"A", "NoID"}));
    mySpooler.Restore();
    DWORD error = 0;
    mySpooler.Read(reinterpret_cast<HANDLE>(3), &error);
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED); // A, in its slot
    mySpooler.Read(reinterpret_cast<HANDLE>(1), &error);
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED); // the TCP/IP port, made again
    mySpooler.Read(reinterpret_cast<HANDLE>(2), &error);
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);
    EXPECT_TRUE(Logged("PMC:E:PortMgr::RestoreState - Invalid handle"));
    EXPECT_TRUE(Logged("Handle 99999 of port Unknown is outside the 3 slots"));
    EXPECT_TRUE(Logged("Opened TCPMON port IP_10.0.0.9"));
    // The port without an identity opens; its printer is unknown.
    HANDLE noID = mySpooler.Open("NoID");
    ASSERT_NE(noID, nullptr);
    EXPECT_FALSE(mySpooler.StartDoc(noID, "Office", 1, &error));
    EXPECT_EQ(error, 0x20000200u);
}

TEST_F(Module, AShutdownWhileOtherThreadsAreInsideWritePort) {
    ImportPorts({{"A", "10.0.0.1"}, {"B", "10.0.0.2"}, {"C", "10.0.0.3"}, {"D", "10.0.0.4"}});
    StartOn();
    std::vector<HANDLE> handles;
    for (const char* name : {"A", "B", "C", "D"})
        handles.push_back(mySpooler.Open(name));
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, wrong{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            while (!stop) {
                DWORD error = 0;
                if (mySpooler.Write(handles[t % 4], "print data", &error))
                    ++wrong;
                else if (error == ERROR_INVALID_FUNCTION)
                    ++refused;
                else if (error != ERROR_INVALID_HANDLE)
                    ++wrong;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(mySpooler.Shutdown(true));
    int refusedAtShutdown = refused.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(refused.load(), refusedAtShutdown);
    EXPECT_TRUE(mySpooler.Close());
    EXPECT_EQ(Reg(kMonitor + "\\OpenedPorts").GetDWORD("ArrayCount", 0), 4u);
    mySpooler.Free();
}

TEST_F(Module, ManyThreadsOpenAndCloseTheirPortsAtOnce) {
    std::vector<std::pair<std::string, std::string>> ports;
    for (int i = 0; i < 16; ++i)
        ports.push_back({"P" + std::to_string(i), "10.0.1." + std::to_string(i)});
    ImportPorts(ports);
    StartOn();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                HANDLE handle = mySpooler.Open("P" + std::to_string(t));
                DWORD error = 0;
                if (!handle || mySpooler.Read(handle, &error) || error != ERROR_NOT_SUPPORTED)
                    ++failures;
                if (!mySpooler.ClosePort(handle))
                    ++failures;
                if (i % 50 == 0 && mySpooler.PortNames().size() != 16)
                    ++failures;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(mySpooler.Close());
}

TEST(ModuleFirewall, TheStartAddsTheFirewallPortOnXpWhenTheInstallerLeftItToIt) {
    UseMachine("xp-sp2");
    Reg(kMonitor).SetStr("Firewall", "add_open");
    SpoolerDriver spooler;
    ASSERT_TRUE(spooler.Load());
    ASSERT_NE(spooler.Start(kPath), nullptr);
    winhost::hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(winhost::hosted::ReadFirewall(&state, &error)) << error;
    ASSERT_EQ(state.openPorts.size(), 1u);
    EXPECT_EQ(state.openPorts[0].port, 10260);
    EXPECT_EQ(state.openPorts[0].protocol, "UDP");
    EXPECT_TRUE(state.openPorts[0].enabled);
    EXPECT_EQ(state.openPorts[0].name, "VELK LUMO Port");
    EXPECT_EQ(Reg(kMonitor).GetStr("Firewall", ""), "added");
    ProgramResult shown = lumo::test::RunProgram("lumo-cli", {"firewall"});
    EXPECT_NE(shown.out.find("10260"), std::string::npos) << shown.out;
    // The next start finds it handled.
    spooler.Shutdown(false);
    spooler.Free();
    ASSERT_TRUE(spooler.Load());
    ASSERT_NE(spooler.Start(kPath), nullptr);
    EXPECT_NE(LogFile().find("Firewall already handled"), std::string::npos);
}

TEST(ModuleFirewall, OnVistaTheInstallerHasDoneItAndTheStartLeavesItAlone) {
    UseMachine("vista");
    Reg(kMonitor).SetStr("Firewall", "add_open");
    SpoolerDriver spooler;
    ASSERT_TRUE(spooler.Load());
    ASSERT_NE(spooler.Start(kPath), nullptr);
    winhost::hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(winhost::hosted::ReadFirewall(&state, &error)) << error;
    EXPECT_TRUE(state.openPorts.empty());
    EXPECT_TRUE(state.rules.empty());
    EXPECT_EQ(Reg(kMonitor).GetStr("Firewall", ""), "add_open");
    EXPECT_NE(LogFile().find("VISTA port allready opened during installation return"),
              std::string::npos);
}

TEST(ModuleNinetyFive, StartsOnTheNinetyFiveFamilyWithEightBitTexts) {
    UseMachine("98");
    Reg(kMonitor + "\\A").SetStr("PrinterID", "10.0.0.1");
    SpoolerDriver spooler;
    ASSERT_TRUE(spooler.Load());
    MONITOR9X table;
    ASSERT_TRUE(spooler.StartNinetyFive(kPath, &table));
    EXPECT_EQ(table.pfnOpenPortEx, nullptr);
    std::vector<BYTE> buffer(10);
    DWORD needed = 0, count = 0;
    ASSERT_TRUE(table.pfnEnumPorts(nullptr, 1, buffer.data(), 10, &needed, &count));
    EXPECT_EQ(needed, 10u);
    EXPECT_STREQ(reinterpret_cast<PORT_INFO_1A*>(buffer.data())->pName, "A");
    EXPECT_EQ(Installer({"version"}).out.substr(0, 2), "2."); // its endpoints serve
}

// --- the module's load, its first start and the end of the process ---

// Whether an ELF file has a segment of thread-local storage.
bool HasThreadLocalStorage(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    EXPECT_TRUE(file && header.e_ident[EI_CLASS] == ELFCLASS64) << path;
    for (unsigned i = 0; file && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (file && segment.p_type == PT_TLS)
            return true;
    }
    return false;
}

// A module loaded at run time that kept thread-local variables would get dynamic storage
// for them in every thread, which outlives the module when it is freed and which the
// sanitizers' leak scan misreads at the end of a process. Its values per thread live in
// the platform's slots instead.
TEST(ModuleProcess, TheModulesKeepNoThreadLocalStorageOfTheirOwn) {
    for (const char* module : {"RUZERAR.DLL", "ZELMONL.DLL"})
        EXPECT_FALSE(HasThreadLocalStorage(lumo::test::BuildOutput(module))) << module;
}


// A real process (lumo-test-child) takes the steps with the module, then returns from main
// as a spooler or a tool does at its end.
ProgramResult ModuleSteps(const std::vector<std::string>& theSteps) {
    std::vector<std::string> args{
        "module", winhost::hosted::ToWindowsPath(lumo::test::BuildOutput("RUZERAR.DLL"))};
    args.insert(args.end(), theSteps.begin(), theSteps.end());
    return lumo::test::RunProgram("lumo-test-child", args);
}

// Freed without a shutdown, it stops its threads (the dispatchers wait on their sockets,
// which must still serve then) and leaves none behind in its freed code.
TEST(ModuleProcess, ItsLoadStartsNothingItsFirstStartDoesAndItsFreeUndoesThat) {
    UseMachine();
    ProgramResult r =
        ModuleSteps({"load", "sockets", "start", "sockets", "free", "sockets", "threads"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "sockets not started\nsockets started\nsockets not started\nthreads 0\n");
    EXPECT_TRUE(Logged("PMC:T:PortMonitorApp::ExitInstance - Dll '"));
}

// The process ends with the module loaded, started or not, by returning from main or by
// exit() from another thread while the main thread waits: it ends cleanly, and the module
// undoes nothing then (no goodbye in the log), as the rest of the process may be gone,
// while its dispatchers and its endpoints' server may still be running.
TEST(ModuleProcess, AProcessEndsCleanlyWithTheModuleStillLoaded) {
    UseMachine();
    for (const std::vector<std::string>& steps : std::vector<std::vector<std::string>>{
             {"load"}, {"load", "start"}, {"load", "start", "exit-from-thread"}}) {
        ProgramResult r = ModuleSteps(steps);
        EXPECT_EQ(r.exitCode, 0) << steps.back() << r.err;
        EXPECT_EQ(r.err, "") << steps.back();
    }
    EXPECT_TRUE(Logged("PMC:I:PMWin32API::PSInitializePrintMonitor - Starting (Win NT4/2000/XP)"));
    EXPECT_FALSE(Logged("PortMonitorApp::ExitInstance"));
}

// --- against a print server of the private network ---

// A port of the loaded module as the language monitor of the Lumo driver sees it: the
// spooler's port calls through the module's table.
class ModulePort : public PmDll::Net::NetPort {
public:
    ModulePort(SpoolerDriver& aSpooler, HANDLE aHandle) : mySpooler(aSpooler), myHandle(aHandle) {}
    void Close() override {}
    bool StartDoc(const PmDll::Pm::Printer&, const std::string&, DWORD, DWORD,
                  const BYTE*) override {
        return false;
    }
    bool Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) override {
        std::vector<BYTE> bytes(aBytes, aBytes + aCount);
        return Done(Table().pfnWritePort(myHandle, bytes.data(), aCount, &aWritten));
    }
    bool Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) override {
        return Done(Table().pfnReadPort(myHandle, aBuffer, aSize, &aRead));
    }
    bool EndDoc() override { return Done(Table().pfnEndDocPort(myHandle)); }
    bool GetPrinterDataFrom(DWORD aControlCode, bool, bool& aFromDispatcher) override {
        aFromDispatcher = false;
        DWORD returned = 0;
        return Done(Table().pfnGetPrinterDataFromPort(myHandle, aControlCode, nullptr, nullptr, 0,
                                                      nullptr, 0, &returned));
    }

private:
    const MONITOR& Table() const { return mySpooler.Table(); }
    // The module's last error, as this thread's, for the caller.
    static bool Done(BOOL aResult) {
        SetLastError(SpoolerDriver::LastError());
        return aResult != FALSE;
    }
    SpoolerDriver& mySpooler;
    HANDLE myHandle;
};

// The main job through the module: the port's document finds its printer, the status
// requests of an idle printer are answered by datagram (the module's own table of Lumo
// printers takes the dispatchers' answers), the print session carries the job.
// The module started by this process as the spooler, a print server, and its port added
// by the installer (the printer table knows the printer from then on).
struct ModulePrinting : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
        UseMachine("xp-sp2");
        ASSERT_TRUE(lumo::test::StartSimulator(sim, {}));
        address = sim.Address(0);
        ASSERT_TRUE(spooler.Load());
        ASSERT_NE(spooler.Start(kPath), nullptr);
        ProgramResult added = Installer({"addport", address});
        port = address;
        std::replace(port.begin(), port.end(), '.', '_');
        port += ".";
        ASSERT_EQ(added.out, "0 " + port + "\n") << added.err;
    }

    lumo::printserver::SimProcess sim;
    lumo::test::SpoolerStandIn standIn; // the module asks the spooler for its ports
    SpoolerDriver spooler;
    std::string address;
    std::string port;
};

TEST_F(ModulePrinting, ALumoJobReachesItsPrinter) {
    ASSERT_EQ(Installer({"silent", "198.18.255.254", "Nowhere"}).out, "0\n");
    HANDLE office = spooler.Open(port);
    DWORD error = 0;
    ASSERT_TRUE(spooler.StartDoc(office, "Office printer", 12, &error)) << error;
    std::string log = LogFile();
    EXPECT_NE(log.find("PMC:T:Port::StartDoc - Printer " + address + ", " + address),
              std::string::npos)
        << log;
    ModulePort lumoPort(spooler, office);
    lumo::test::LumoJobDriver monitor(lumoPort);
    lumo::test::LumoJobDriver::Answer info = monitor.Request(monitor.Record(0xA1A1));
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.bytes.size(), 16u);
    lumo::test::LumoJobDriver::Job job;
    job.records = 50;
    lumo::test::LumoJobDriver::Result printed = monitor.PrintSession(job);
    EXPECT_TRUE(printed.ok) << printed.why;
    EXPECT_TRUE(lumoPort.EndDoc());
    auto ended = sim.WaitFor([](const auto& e) { return e.value("ev", "") == "job"; });
    ASSERT_FALSE(ended.is_null());
    EXPECT_EQ(ended.value("records", 0), 50);
    EXPECT_EQ(ended.value("payload_crc32", ""), printed.payloadCrc32);
    EXPECT_EQ(ended.value("end", ""), "eoj");
    EXPECT_TRUE(spooler.ClosePort(office));
    // A printer that never answers is not available.
    HANDLE nowhere = spooler.Open("Nowhere");
    EXPECT_FALSE(spooler.StartDoc(nowhere, "Other printer", 13, &error));
    EXPECT_EQ(error, 0x20000200u);
    spooler.Shutdown(false);
    EXPECT_EQ(sim.Stop(), 0);
}

// The status tool asks the running monitor (here this process's module, through its
// control endpoint) for what it holds of a port's printer: the session, the printer's
// state and the cached answers with their ages; --watch looks again and again.
TEST_F(ModulePrinting, TheStatusToolShowsWhatTheMonitorHolds) {
    auto status = [&](const std::vector<std::string>& theArgs) {
        std::vector<std::string> args = {"status", port};
        args.insert(args.end(), theArgs.begin(), theArgs.end());
        return lumo::test::RunProgram("lumo-cli", args);
    };
    ProgramResult before = status({});
    EXPECT_EQ(before.exitCode, 0) << before.err;
    EXPECT_NE(before.out.find("no document has started on the port yet"), std::string::npos)
        << before.out;

    HANDLE office = spooler.Open(port);
    DWORD error = 0;
    ASSERT_TRUE(spooler.StartDoc(office, "Office printer", 12, &error)) << error;
    ModulePort lumoPort(spooler, office);
    lumo::test::LumoJobDriver monitor(lumoPort);
    ASSERT_TRUE(monitor.Request(monitor.Record(0xA1A1)).ok);
    ASSERT_TRUE(monitor.Open());
    ASSERT_EQ(monitor.Reserve(), 0);

    ProgramResult table = status({});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("session printing"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("a2a0 PC_RESERVE_UNIT"), std::string::npos) << table.out;
    ProgramResult watched = status({"--watch", "--count", "2", "--interval", "0.1", "--json"});
    ASSERT_EQ(watched.exitCode, 0) << watched.err;
    std::istringstream lines(watched.out);
    std::string line;
    int looks = 0;
    while (std::getline(lines, line)) {
        auto look = nlohmann::json::parse(line);
        ++looks;
        EXPECT_EQ(look["session"], "printing");
        EXPECT_EQ(look["identity"], address);
        bool reserved = false;
        for (const auto& entry : look["entries"]) {
            reserved = reserved || entry["code"] == 0xA2A0;
            EXPECT_GE(entry["age_s"].get<int>(), 0);
        }
        EXPECT_TRUE(reserved) << line;
    }
    EXPECT_EQ(looks, 2);
    ProgramResult unknown = lumo::test::RunProgram("lumo-cli", {"status", "NoSuchPort"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "lumo: the monitor has no port 'NoSuchPort'\n");

    EXPECT_EQ(monitor.Release(), 0);
    EXPECT_TRUE(monitor.Close());
    EXPECT_TRUE(lumoPort.EndDoc());
    EXPECT_TRUE(spooler.ClosePort(office));
    spooler.Shutdown(false);
    // With no monitor running, the tool says so.
    ProgramResult none = status({});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no monitor answers"), std::string::npos) << none.err;
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
