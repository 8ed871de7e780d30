// The proxy of the built module as the spooler and an installer use it: RUZERAR.DLL loaded
// with the platform's loader into this process and started through InitializePrintMonitor
// and InitializeMonitorEx; the installer, a process of its own, swaps in newer builds of
// the module through InstallPortMonitor, shuts the monitor down and closes it. The start
// with upgrade modules that cannot be used, installs that fail at each step, the variant
// that is not upgraded, and the proxy's own endpoints ended by a client. (The swap under
// load is in ProxyLoad_test.cpp.)
#include "foundation/Reg.h"
#include "ipc/RpcClient.h"
#include "monitor/PMProxyInstanceApi.h"
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/HostModule.h"
#include "support/ProxyRig.h"
#include "support/SpoolerDriver.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/module.h"
#include "winhost/spooler.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using lumo::test::ProgramResult;
using lumo::test::SpoolerDriver;
using Zorvik::System::Reg;
using namespace lumo::test::proxy;
namespace fs = std::filesystem;

// The names in the system directory that a swap makes for its own files and should leave
// none of.
std::vector<std::string> LeftOverFiles() {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(HostPath(kSystem))) {
        std::string name = entry.path().filename().string();
        if (name.rfind("ZMU", 0) == 0 || name.rfind("ZML", 0) == 0 || name.rfind("ZMO", 0) == 0)
            left.push_back(name);
    }
    return left;
}

class Proxy : public testing::Test {
protected:
    explicit Proxy(const std::string& aModule = "RUZERAR.DLL")
        : mySpooler(lumo::test::BuildOutput(aModule)) {
        UseMachine();
    }

    void StartSpooler() {
        std::string error;
        ASSERT_TRUE(mySpooler.Load(&error)) << error;
        ASSERT_NE(mySpooler.Start(kPath), nullptr);
    }

    SpoolerDriver mySpooler;
};

// --- the start ---

TEST_F(Proxy, TheSpoolerGetsTheForwardersOnceAndTheBuiltInMonitorServesBehindThem) {
    ImportPorts({{"A", "10.0.0.1"}});
    StartSpooler();
    const MONITOREX* table = mySpooler.Start(kPath);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->dwMonitorSize, 136u);
    const auto* entries = reinterpret_cast<void* const*>(&table->Monitor);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(entries[i] == nullptr, i == 9) << "entry " << i; // AddPortEx is none
    // The proxy's own entries, not the working monitor's.
    auto builtIn = reinterpret_cast<LPMONITOREX (*)(LPWSTR)>(
        winhost::GetProcAddress(mySpooler.Module(), "PSInitializePrintMonitor"));
    std::u16string path = SpoolerDriver::Wide(kPath);
    const MONITOREX* working = builtIn(path.data());
    ASSERT_NE(working, nullptr);
    EXPECT_NE(reinterpret_cast<const void*>(working->Monitor.pfnOpenPort),
              reinterpret_cast<const void*>(table->Monitor.pfnOpenPort));
    EXPECT_FALSE(table->Monitor.pfnSetPortTimeOuts(nullptr, nullptr, 0));
    EXPECT_EQ(SpoolerDriver::LastError(), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(mySpooler.PortNames(), std::vector<std::string>{"A"});
    HANDLE a = mySpooler.Open("A");
    DWORD error = 0;
    EXPECT_FALSE(mySpooler.Read(a, &error));
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED); // reached the working monitor
    EXPECT_TRUE(mySpooler.ClosePort(a));

    EXPECT_EQ(TimesLogged("PMC:I:PMProxy::InitializePrintMonitor - Starting NT4/2000/XP ("), 2u);
    EXPECT_EQ(TimesLogged("PMC:I:PMProxy::InitializePrintMonitor - Registry path: '"), 1u);
    EXPECT_EQ(TimesLogged("PMC:I:PMProxy::PInitializePrintMonitor - Using " + kSystem +
                          "\\RUZERAR.DLL, (not upgraded)"),
              1u);
    EXPECT_TRUE(
        Logged("PMC:T:PMProxy::PInitializePrintMonitor - This is the default lumo monitor"));
    EXPECT_TRUE(Logged("PMC:T:PMProxy::IsTcpPortMonitor - Compare registry path "
                       "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\PRINT\\MONITORS with "
                       "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\PRINT\\MONITORS\\VELK LUMO PORT"));
    // The proxy's endpoints serve an installer.
    EXPECT_EQ(Installer({"close"}).out, "1\n");
}

TEST_F(Proxy, TheVariantOfTheTcpipPortsServesNoProxyEndpointsAndIsNotUpgraded) {
    std::string error;
    ASSERT_TRUE(mySpooler.Load(&error)) << error;
    ASSERT_NE(mySpooler.Start(kVariantPath), nullptr);
    EXPECT_TRUE(Logged("PMT:T:PMProxy::PInitializePrintMonitor - This is the MS/TCPMON monitor"));
    EXPECT_TRUE(Logged("PMT:I:PMProxy::PInitializePrintMonitor - Using " + kSystem +
                       "\\TIVMONSK.DLL, (not upgraded)"));
    EXPECT_EQ(Installer({"close"}).out, "0\n"); // no server: 1722
    EXPECT_EQ(Install(Output("LUMOUPG.DLL")), "0");
    EXPECT_FALSE(Exists(kWorkingCopy));
}

TEST(ProxyNinetyFive, StartsOnceOnTheNinetyFiveFamilyAndItsForwardersServe) {
    UseMachine("98");
    Reg(kMonitor + "\\A").SetStr("PrinterID", "10.0.0.1");
    SpoolerDriver spooler;
    ASSERT_TRUE(spooler.Load());
    MONITOR9X first{}, second{};
    ASSERT_TRUE(spooler.StartNinetyFive(kPath, &first));
    ASSERT_TRUE(spooler.StartNinetyFive(kPath, &second));
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(first.pfnOpenPortEx, nullptr);
    std::vector<BYTE> buffer(10);
    DWORD needed = 0, count = 0;
    ASSERT_TRUE(first.pfnEnumPorts(nullptr, 1, buffer.data(), 10, &needed, &count));
    EXPECT_STREQ(reinterpret_cast<PORT_INFO_1A*>(buffer.data())->pName, "A");
    EXPECT_EQ(TimesLogged("PMC:I:PMProxy::InitializeMonitorEx - Starting on 95/98/Me ("), 2u);
    // The second start neither loads nor starts anything again.
    EXPECT_EQ(TimesLogged("PMC:I:PMProxy::PInitializeMonitorEx - Using C:\\Windows\\System"
                          "\\RUZERAR.DLL, (not upgraded)"),
              1u);
    EXPECT_EQ(TimesLogged("PMC:I:PMWin32API::PSInitializeMonitorEx - Starting on"), 1u);
    EXPECT_EQ(Version(), kBuiltVersion);
    // An upgrade on the 95 family starts the new module through its PSInitializeMonitorEx.
    EXPECT_EQ(Install(Output("LUMOUPG.DLL")), "1");
    EXPECT_EQ(Version(), kNewerVersion);
    ASSERT_TRUE(first.pfnEnumPorts(nullptr, 1, buffer.data(), 10, &needed, &count));
    EXPECT_EQ(count, 1u);
}

// --- the swap ---

TEST_F(Proxy, AnUpgradeSwapsTheModuleKeepsThePortHandlesAndSurvivesARestart) {
    ImportPorts({{"A", "10.0.0.1"}, {"BB", "10.0.0.2"}});
    WriteFile(kLanguage, "the installed language module");
    StartSpooler();
    HANDLE a = mySpooler.Open("A");
    HANDLE bb = mySpooler.Open("BB");
    ASSERT_TRUE(mySpooler.ClosePort(bb));
    HANDLE xcv = nullptr;
    std::u16string object = u",XcvMonitor VELK LUMO Port";
    ASSERT_TRUE(mySpooler.Table().pfnXcvOpenPort(object.data(), 1, &xcv));
    EXPECT_EQ(Version(), kBuiltVersion);

    EXPECT_EQ(Install(Output("LUMOUPG.DLL"), Output("ZELMONL.DLL")), "1");
    EXPECT_EQ(Version(), kNewerVersion);
    EXPECT_EQ(ProxySubject(), kWorkingCopy);
    EXPECT_TRUE(Contents(kWorkingCopy) == Contents(Output("LUMOUPG.DLL")));
    EXPECT_TRUE(Contents(kLanguage) == Contents(Output("ZELMONL.DLL")));
    EXPECT_EQ(Reg(kMonitor).GetStr("Version", ""), "2.20.9.009");
    EXPECT_TRUE(LeftOverFiles().empty());
    EXPECT_TRUE(
        Logged("PMC:T:PMProxy::Install - Loaded " + Output("LUMOUPG.DLL") + " as " + kWorkingCopy));
    Reg uninstall("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                  "{5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835}");
    EXPECT_EQ(uninstall.GetStr("DisplayName", ""), "VELK LUMO Print Monitor 2.20");
    std::string uninstallString = uninstall.GetStr("UninstallString", "");
    EXPECT_EQ(uninstallString.rfind("RunDll32 C:\\", 0), 0u) << uninstallString;
    EXPECT_NE(uninstallString.find(",PMUninstallUI"), std::string::npos);

    // The port handle means the same port in the new monitor; the free slot stays free.
    DWORD error = 0;
    EXPECT_FALSE(mySpooler.Read(a, &error));
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(mySpooler.Read(bb, &error));
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);
    EXPECT_EQ(mySpooler.Open("A"), a);
    // An Xcv session of the old monitor is not one of the new monitor's.
    BYTE out[16];
    DWORD needed = 0;
    std::u16string function = u"MonitorUI";
    EXPECT_EQ(mySpooler.Table().pfnXcvDataPort(xcv, function.data(), nullptr, 0, out, 16, &needed),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(mySpooler.ClosePort(a));

    // From one upgrade to the next: the old copy is freed before the new file takes its name.
    EXPECT_EQ(Install(Output("LUMOCNT1.DLL")), "1");
    EXPECT_EQ(Version(), kBuiltVersion);
    EXPECT_TRUE(Contents(kWorkingCopy) == Contents(Output("LUMOCNT1.DLL")));
    EXPECT_FALSE(Exists(kLanguage)); // the new module came without one
    EXPECT_TRUE(LeftOverFiles().empty());
    EXPECT_EQ(mySpooler.PortNames(), (std::vector<std::string>{"A", "BB"}));
    EXPECT_EQ(Install(Output("LUMOUPG.DLL")), "1");
    EXPECT_EQ(Version(), kNewerVersion);

    // The next start of the spooler (a process of its own) loads the working copy again.
    mySpooler.Free();
    Reg(kMonitor).DeleteValue("Version");
    ProgramResult next = lumo::test::RunProgram(
        "lumo-test-child", {"module", Output("RUZERAR.DLL"), "load", "proxy-start"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(
        Logged("PMC:T:PMProxy::PInitializePrintMonitor - Using " + kWorkingCopy + ", (upgraded)"));
    EXPECT_EQ(Reg(kMonitor).GetStr("Version", ""), "2.20.9.009");
}

// "ProxySubject" naming a module that cannot be used: the built-in monitor serves, the
// module is not left loaded, nothing the installer installed is deleted, and the next
// start is not broken the same way.
struct SubjectCase {
    const char* name;
    std::string subject;
    std::vector<std::string> lines;
};

void PrintTo(const SubjectCase& aCase, std::ostream* anOut) {
    *anOut << aCase.name;
}

const std::string kNotAModule = kSystem + "\\NOTAMOD.DLL";

class ProxySubjectCases : public testing::TestWithParam<SubjectCase> {};

TEST_P(ProxySubjectCases, AModuleThatCannotBeUsedLeavesTheBuiltInMonitorServing) {
    const SubjectCase& c = GetParam();
    UseMachine();
    WriteFile(kNotAModule, "MZ, but not a module of this machine");
    WriteFile(kLanguage, "the installed language module");
    std::string subject = Resolve(c.subject);
    Reg(kMonitor).SetStr("ProxySubject", subject);
    SpoolerDriver spooler;
    ASSERT_TRUE(spooler.Load());
    ASSERT_NE(spooler.Start(kPath), nullptr);
    for (const std::string& line : c.lines)
        EXPECT_TRUE(Logged(Resolve(line))) << line;
    EXPECT_TRUE(Logged("PMC:I:PMProxy::PInitializePrintMonitor - Using " + kSystem +
                       "\\RUZERAR.DLL, (not upgraded)"));
    EXPECT_EQ(Version(), kBuiltVersion);
    EXPECT_TRUE(spooler.EnumPorts(1, 0).result); // the table serves
    EXPECT_FALSE(lumo::test::IsMapped("/LUMOPART.DLL"));
    EXPECT_FALSE(lumo::test::IsMapped("/LUMOFAIL.DLL"));
    EXPECT_EQ(ProxySubject(), "");
    EXPECT_EQ(Contents(kLanguage), "the installed language module");
    EXPECT_TRUE(Exists(kNotAModule));
    if (c.subject == "out:LUMOFAIL.DLL") { // a start that failed is shut down first
        EXPECT_EQ(Contents("C:\\Windows\\Temp\\LUMOFAIL.CALLS"), "start\nshutdown\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, ProxySubjectCases,
    testing::Values(
        SubjectCase{"MissingFile",
                    kSystem + "\\MISSING.DLL",
                    {"PMC:E:Dll::DllLoad - Failed to load Dll " + kSystem + "\\MISSING.DLL",
                     "PMC:E:PMProxy::LoadDll - Failed to load " + kSystem + "\\MISSING.DLL",
                     "PMC:E:PMProxy::PInitializePrintMonitor - ProxySubject " + kSystem +
                         "\\MISSING.DLL cleared"}},
        SubjectCase{
            "NotAModule", kNotAModule, {"PMC:E:Dll::DllLoad - Failed to load Dll " + kNotAModule}},
        SubjectCase{"LacksAnExport",
                    "out:LUMOPART.DLL",
                    {"PMC:E:Dll::DllSetFunctionPointers - Failed to load PSRestoreState",
                     "PMC:E:Dll::DllLoad - Failed to load function pointers"}},
        SubjectCase{"StartFails",
                    "out:LUMOFAIL.DLL",
                    {"PMC:E:PMProxy::LoadDll - Failed to get function pointers"}}),
    [](const testing::TestParamInfo<SubjectCase>& anInfo) { return anInfo.param.name; });

// An install that fails at any step before the new monitor serves leaves the old one
// serving: its handles work, its version answers, "ProxySubject", the working copy and the
// installed language module are as they were, and nothing of the attempt is left behind.
struct InstallCase {
    const char* name;
    std::string module;
    const char* fault; // armed in the spooler's process for the install
    DWORD faultError;
    std::string logged;
};

void PrintTo(const InstallCase& aCase, std::ostream* anOut) {
    *anOut << aCase.name;
}

class ProxyInstallCases : public testing::TestWithParam<std::tuple<InstallCase, bool>> {};

TEST_P(ProxyInstallCases, AnInstallThatFailsLeavesTheOldMonitorServing) {
    const auto& [c, fromUpgrade] = GetParam();
    UseMachine();
    ImportPorts({{"A", "10.0.0.1"}});
    WriteFile(kLanguage, "the installed language module");
    SpoolerDriver spooler;
    ASSERT_TRUE(spooler.Load());
    ASSERT_NE(spooler.Start(kPath), nullptr);
    if (fromUpgrade) {
        ASSERT_EQ(Install(Output("LUMOUPG.DLL"), Output("ZELMONL.DLL")), "1");
    }
    std::string version = Version();
    std::string subject = ProxySubject();
    std::string language = Contents(kLanguage);
    HANDLE a = spooler.Open("A");
    ASSERT_NE(a, nullptr);
    if (c.fault)
        winhost::faults::Arm(c.fault, 1, winhost::faults::Mode::FromThenOn, c.faultError);
    std::string result = Install(Resolve(c.module), Output("ZELMONL.DLL"));
    winhost::faults::DisarmAll();
    EXPECT_EQ(result, "0");
    DWORD error = 0;
    spooler.Read(a, &error);
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED); // the handle means its port
    EXPECT_TRUE(spooler.ClosePort(a));
    EXPECT_EQ(Version(), version);
    EXPECT_EQ(ProxySubject(), subject);
    EXPECT_TRUE(Contents(kLanguage) == language) << "the language module is not the old one";
    if (fromUpgrade) {
        EXPECT_TRUE(Contents(kWorkingCopy) == Contents(Output("LUMOUPG.DLL")));
    } else {
        EXPECT_FALSE(Exists(kWorkingCopy));
    }
    EXPECT_EQ(LeftOverFiles(), std::vector<std::string>{});
    if (!c.logged.empty()) {
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, ProxyInstallCases,
    testing::Combine(
        testing::Values(
            InstallCase{"UnreadableSource", "Z:\\nowhere\\RUZERAR.DLL", nullptr, 0,
                        "PMC:E:PMProxy::Install - Failed to copy " + kWorkingCopy},
            InstallCase{"SourceNotAModule", kSystem + "\\drivers\\etc\\hosts", nullptr, 0,
                        "PMC:E:PMProxy::Install - Failed to load " + kSystem +
                            "\\drivers\\etc\\hosts"},
            InstallCase{"SourceLacksAnExport", "out:LUMOPART.DLL", nullptr, 0,
                        "PMC:E:Dll::DllSetFunctionPointers - Failed to load PSRestoreState"},
            InstallCase{"TargetFolderFull", "out:LUMOUPG.DLL", "file.op", ERROR_DISK_FULL, ""},
            InstallCase{"TargetFolderReadOnly", "out:LUMOUPG.DLL", "file.op", ERROR_ACCESS_DENIED,
                        ""},
            InstallCase{"NewModuleFailsItsStart", "out:LUMOFAIL.DLL", nullptr, 0,
                        "PMC:I:PMProxy::BringBack - Using "}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<InstallCase, bool>>& anInfo) {
        return std::string(std::get<0>(anInfo.param).name) +
               (std::get<1>(anInfo.param) ? "FromAnUpgrade" : "FromTheBuiltIn");
    });

// --- shutdown, close, and the endpoints' own server ---

TEST_F(Proxy, ClosePMTellsWhetherAHandleIsOpen) {
    ImportPorts({{"A", "10.0.0.1"}});
    StartSpooler();
    HANDLE a = mySpooler.Open("A");
    EXPECT_EQ(Installer({"close"}).out, "0\n");

    mySpooler.ClosePort(a);
    EXPECT_EQ(Installer({"close"}).out, "1\n");
}

TEST_F(Proxy, AShutdownOfAnUpgradeUnloadsItDeletesTheWorkingCopyAndEndsTheEndpoints) {
    ImportPorts({{"A", "10.0.0.1"}});
    WriteFile(kLanguage, "the installed language module");
    StartSpooler();
    ASSERT_EQ(Install(Output("LUMOUPG.DLL")), "1");
    EXPECT_EQ(Installer({"shutdown"}).out, "1\n");
    EXPECT_FALSE(lumo::test::IsMapped("/ZELMONU.DLL"));
    EXPECT_FALSE(Exists(kWorkingCopy));
    EXPECT_TRUE(ProxySubject().empty());
    EXPECT_TRUE(Logged("PMC:T:PMProxy::Shutdown - Dll unloaded"));
    // Calls find no monitor behind the forwarders.
    DWORD error = 0;
    EXPECT_EQ(mySpooler.Open("A", &error), nullptr);
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);
    EXPECT_TRUE(Logged("PMC:E:PMProxy::OpenPort - Other Error"));
    // An Xcv call that reaches no monitor is told so, not answered with success (0).
    BYTE out[16];
    DWORD needed = 0;
    std::u16string function = u"MonitorUI";
    EXPECT_EQ(mySpooler.Table().pfnXcvDataPort(reinterpret_cast<HANDLE>(1), function.data(),
                                               nullptr, 0, out, 16, &needed),
              ERROR_INVALID_HANDLE);
    // The endpoints have ended: a further install finds no server.
    EXPECT_EQ(Install(Output("LUMOUPG.DLL")), "0");
    EXPECT_FALSE(Exists(kWorkingCopy));
}

TEST_F(Proxy, AShutdownOfTheBuiltInMonitorLeavesItRefusingWork) {
    ImportPorts({{"A", "10.0.0.1"}});
    StartSpooler();
    EXPECT_EQ(Installer({"shutdown"}).out, "1\n");
    DWORD error = 0;
    EXPECT_EQ(mySpooler.Open("A", &error), nullptr);
    EXPECT_EQ(error, ERROR_BAD_COMMAND); // "Shutdown in progress"
    EXPECT_EQ(Installer({"close"}).out, "0\n");
}

// A client that ends the proxy's server with "ShutDownRpcServer": the server is gone for
// installers, and the module's unload lets it go once, cleanly.
TEST_F(Proxy, AServerEndedByAClientIsLetGoOnceAtTheUnload) {
    StartSpooler();
    Zorvik::Buf::DataStreamBuffer in, out;
    EXPECT_EQ(Zorvik::Com::RpcClient(PmDll::Proxy::PMProxyInstanceApi::ServerName())
                  .CallRemote("ShutDownRpcServer", in, out),
              0);
    EXPECT_EQ(Install(Output("LUMOUPG.DLL")), "0");
    EXPECT_EQ(Version(), kBuiltVersion);
    mySpooler.Shutdown(false);
    mySpooler.Free();
    EXPECT_FALSE(lumo::test::IsMapped("/RUZERAR.DLL"));
}

} // namespace
