// XPFirewallHandler on machines of the systems it meets: no firewall, the XP SP2
// firewall, and the Vista firewall with its elevation prompt; each failure with its
// status and log text.
#include "install/XPFirewallHandler.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TestMachine.h"
#include "winhost/com.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using lumo::test::LogCapture;
using Zorvik::System::XPFirewallHandler;

namespace {

constexpr const char* kPolicy =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";
constexpr LONG kPort = 10260;
constexpr NET_FW_IP_PROTOCOL kUdp = XPFirewallHandler::kProtocol;

void UseSystem(const char* os, bool consent = true) {
    winhost::hosted::MachineConfig config;
    config.os = os;
    config.elevationConsent = consent;
    lumo::test::ConfigureMachine(config);
}

// The string values of a key below the firewall's policy key, as (name, text).
std::vector<std::pair<std::string, std::string>> Values(const std::string& sub) {
    std::vector<std::pair<std::string, std::string>> values;
    HKEY key = nullptr;
    if (winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kPolicy) + "\\" + sub).c_str(), 0,
                               KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        char name[256], data[1024];
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (winhost::RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS)
            break;
        values.emplace_back(name, std::string(data, dataSize > 0 ? dataSize - 1 : 0));
    }
    winhost::RegCloseKey(key);
    return values;
}

std::vector<std::pair<std::string, std::string>> OpenedPorts() {
    return Values("StandardProfile\\GloballyOpenPorts\\List");
}

std::vector<std::string> RuleTexts() {
    std::vector<std::string> texts;
    for (auto& [id, text] : Values("FirewallRules"))
        texts.push_back(text);
    return texts;
}

constexpr const char* kVistaRule =
    "v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=17|Profile=Private|RPort=10260|"
    "Name=VELK VISTA LUMO Port|EmbedCtxt=@firewallapi.dll,-23255|";

// Whether the calling thread is in an apartment: making an object tells.
bool InApartment() {
    INetFwOpenPort* port = nullptr;
    HRESULT status = winhost::CoCreateInstance(CLSID_NetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_INetFwOpenPort, reinterpret_cast<void**>(&port));
    if (port)
        port->Release();
    return status != CO_E_NOTINITIALIZED;
}

} // namespace

// Systems without the XP SP2 firewall: before XP the handler does not try; XP SP1 tries
// and finds no firewall classes.
TEST(XPFirewallHandler, InitTellsASystemWithoutTheFirewall) {
    struct Case {
        const char* os;
        HRESULT status;
        const char* log;
    } cases[] = {
        {"nt4", E_NOTIMPL, ":T:XPFirewallHandler::Init - No firewall available"},
        {"2000", E_NOTIMPL, ":T:XPFirewallHandler::Init - No firewall available"},
        {"98", E_NOTIMPL, ":T:XPFirewallHandler::Init - No firewall available"},
        {"me", E_NOTIMPL, ":T:XPFirewallHandler::Init - No firewall available"},
        {"xp", REGDB_E_CLASSNOTREG,
         ":E:XPFirewallHandler::Init - CoCreateInstance failed: 0x80040154, XP SP2 no installed"},
    };
    for (const Case& c : cases) {
        int result = lumo::test::RunChild([&] {
            UseSystem(c.os);
            LogCapture capture;
            HRESULT status;
            {
                XPFirewallHandler handler;
                status = handler.Init();
                bool on = true, exists = true, enabled = true;
                // Nothing that needs Init may reach for the missing profile.
                if (handler.IsFirewallOn(on) != E_POINTER || on ||
                    handler.IsFirewallPortEnabled(kPort, kUdp, exists, enabled) != E_POINTER ||
                    exists || enabled ||
                    handler.WindowsFirewallPortAdd(kPort, kUdp, u"VELK LUMO Port", true) !=
                        E_POINTER ||
                    handler.WindowsFirewallPortRemove(kPort, kUdp) != E_POINTER)
                    return 3;
            }
            if (status != c.status)
                return 1;
            if (!capture.Contains(c.log)) {
                std::fprintf(stderr, "%s", capture.Dump().c_str());
                return 2;
            }
            return InApartment() ? 4 : 0; // the handler left COM as it found it
        });
        EXPECT_EQ(result, 0) << c.os;
    }
}

TEST(XPFirewallHandler, AddsQueriesAndRemovesTheMonitorsPort) {
    LogCapture capture;
    XPFirewallHandler handler;
    ASSERT_EQ(handler.Init(), S_OK) << capture.Dump();
    bool on = false;
    EXPECT_EQ(handler.IsFirewallOn(on), S_OK);
    EXPECT_TRUE(on);

    bool exists = true, enabled = true;
    EXPECT_EQ(handler.IsFirewallPortEnabled(kPort, kUdp, exists, enabled), S_OK);
    EXPECT_FALSE(exists);
    EXPECT_FALSE(enabled);

    ASSERT_EQ(handler.WindowsFirewallPortAdd(kPort, kUdp, u"VELK LUMO Port", true), S_OK);
    EXPECT_TRUE(capture.Contains(
        ":T:XPFirewallHandler::WindowsFirewallPortAdd - Port 10260 is now open in the firewall.\n"))
        << capture.Dump();
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(OpenedPorts(), (Pairs{{"10260:UDP", "10260:UDP:*:Enabled:VELK LUMO Port"}}));
    EXPECT_EQ(handler.IsFirewallPortEnabled(kPort, kUdp, exists, enabled), S_OK);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(enabled);

    // Listed and enabled: nothing changes, not even the name.
    capture.Clear();
    EXPECT_EQ(handler.WindowsFirewallPortAdd(kPort, kUdp, u"Another Name", false), S_OK);
    EXPECT_FALSE(capture.Contains("is now open")) << capture.Dump();
    EXPECT_EQ(OpenedPorts(), (Pairs{{"10260:UDP", "10260:UDP:*:Enabled:VELK LUMO Port"}}));

    EXPECT_EQ(handler.WindowsFirewallPortRemove(kPort, kUdp), S_OK);
    EXPECT_TRUE(OpenedPorts().empty());
    EXPECT_EQ(handler.WindowsFirewallPortRemove(kPort, kUdp), S_OK) << "not listed: no change";
}

TEST(XPFirewallHandler, ADisabledEntryIsListedAndAddedAgainWhenAskedEnabled) {
    XPFirewallHandler handler;
    ASSERT_EQ(handler.Init(), S_OK);
    ASSERT_EQ(handler.WindowsFirewallPortAdd(kPort, kUdp, u"VELK LUMO Port", false), S_OK);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(OpenedPorts(), (Pairs{{"10260:UDP", "10260:UDP:*:Disabled:VELK LUMO Port"}}));
    bool exists = false, enabled = true;
    EXPECT_EQ(handler.IsFirewallPortEnabled(kPort, kUdp, exists, enabled), S_OK);
    EXPECT_TRUE(exists);
    EXPECT_FALSE(enabled);
    // Present but disabled is not "already enabled": it is added again.
    ASSERT_EQ(handler.WindowsFirewallPortAdd(kPort, kUdp, u"VELK LUMO Port", true), S_OK);
    EXPECT_EQ(OpenedPorts(), (Pairs{{"10260:UDP", "10260:UDP:*:Enabled:VELK LUMO Port"}}));
}

TEST(XPFirewallHandler, TheFirewallSwitchedOffIsReportedOff) {
    HKEY key = nullptr;
    ASSERT_EQ(winhost::RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                       (std::string(kPolicy) + "\\StandardProfile").c_str(), 0,
                                       nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD off = 0;
    winhost::RegSetValueExA(key, "EnableFirewall", 0, REG_DWORD, reinterpret_cast<BYTE*>(&off),
                            sizeof off);
    winhost::RegCloseKey(key);
    UseSystem("2003-sp1");
    XPFirewallHandler handler;
    ASSERT_EQ(handler.Init(), S_OK);
    bool on = true;
    EXPECT_EQ(handler.IsFirewallOn(on), S_OK);
    EXPECT_FALSE(on);
}

TEST(XPFirewallHandler, AnEmptyNameCountsAsOutOfMemory) {
    LogCapture capture;
    XPFirewallHandler handler;
    ASSERT_EQ(handler.Init(), S_OK);
    EXPECT_EQ(handler.WindowsFirewallPortAdd(kPort, kUdp, u"", true), E_OUTOFMEMORY);
    EXPECT_EQ(handler.WindowsFirewallPortAdd(kPort, kUdp, nullptr, true), E_OUTOFMEMORY);
    EXPECT_EQ(capture.Count(":E:XPFirewallHandler::WindowsFirewallPortAdd - SysAllocString "
                            "failed: 0x8007000e\n"),
              2u)
        << capture.Dump();
    EXPECT_TRUE(OpenedPorts().empty());
}

// Each step of the XP operations fails in turn, with its own log text and status.
TEST(XPFirewallHandler, EachFailingStepIsLoggedAndEndsTheOperation) {
    struct Case {
        const char* what;
        const char* point;
        unsigned nth; // of the point's calls, counted from Init on
        const char* log;
    } cases[] = {
        {"init", "com.init", 1, "Init - CoInitialize in failed: 0x80070005"},
        {"init", "com.create", 1,
         "Init - CoCreateInstance failed: 0x80070005, XP SP2 no installed"},
        {"init", "firewall.call", 1, "Init - get_LocalPolicy failed: 0x80070005\n"},
        {"init", "firewall.call", 2, "Init - get_CurrentProfile failed: 0x80070005\n"},
        {"on", "firewall.call", 3, "IsFirewallOn - get_FirewallEnabled failed: 0x80070005\n"},
        {"query", "firewall.call", 3,
         "IsFirewallPortEnabled - get_GloballyOpenPorts failed: 0x80070005\n"},
        {"query", "firewall.call", 5, "IsFirewallPortEnabled - get_Enabled failed: 0x80070005\n"},
        // Adding a listed but disabled port: the query takes calls 3 to 5.
        {"add", "firewall.call", 3,
         "WindowsFirewallPortAdd - IsFirewallPortEnabled failed: 0x80070005\n"},
        {"add", "firewall.call", 6,
         "WindowsFirewallPortAdd - get_GloballyOpenPorts failed: 0x80070005\n"},
        {"add", "com.create", 2, "WindowsFirewallPortAdd - CoCreateInstance failed: 0x80070005\n"},
        {"add", "firewall.call", 7, "WindowsFirewallPortAdd - put_Port failed: 0x80070005\n"},
        {"add", "firewall.call", 8, "WindowsFirewallPortAdd - put_Protocol failed: 0x80070005\n"},
        {"add", "firewall.call", 9, "WindowsFirewallPortAdd - put_Name failed: 0x80070005\n"},
        {"add", "firewall.call", 10, "WindowsFirewallPortAdd - put_Enabled failed: 0x80070005\n"},
        {"add", "firewall.call", 11, "WindowsFirewallPortAdd - Add failed: 0x80070005\n"},
        {"remove", "firewall.call", 3,
         "WindowsFirewallPortRemove - get_GloballyOpenPorts failed: 0x80070005\n"},
    };
    {
        // The port is listed disabled, so that the query reads its entry and the add runs.
        XPFirewallHandler handler;
        ASSERT_EQ(handler.Init(), S_OK);
        ASSERT_EQ(handler.WindowsFirewallPortAdd(kPort, kUdp, u"VELK LUMO Port", false), S_OK);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.nth) + ": " + c.log);
        LogCapture capture;
        XPFirewallHandler handler;
        winhost::faults::Arm(c.point, c.nth, winhost::faults::Mode::Once, E_ACCESSDENIED);
        HRESULT status = handler.Init();
        std::string what = c.what;
        bool on = true, exists = false, enabled = false;
        if (what == "on")
            status = handler.IsFirewallOn(on);
        else if (what == "query")
            status = handler.IsFirewallPortEnabled(kPort, kUdp, exists, enabled);
        else if (what == "add")
            status = handler.WindowsFirewallPortAdd(kPort, kUdp, u"VELK LUMO Port", true);
        else if (what == "remove")
            status = handler.WindowsFirewallPortRemove(kPort, kUdp);
        winhost::faults::DisarmAll();
        EXPECT_EQ(status, E_ACCESSDENIED);
        EXPECT_TRUE(capture.Contains(std::string(":E:XPFirewallHandler::") + c.log))
            << capture.Dump();
        EXPECT_EQ(OpenedPorts().size(), 1u);
        EXPECT_EQ(OpenedPorts()[0].second, "10260:UDP:*:Disabled:VELK LUMO Port");
    }
}

TEST(XPFirewallHandler, ComEnteredElsewhereInTheOtherKindIsNotLeftByTheHandler) {
    ASSERT_EQ(winhost::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
        XPFirewallHandler handler;
        EXPECT_EQ(handler.Init(), S_OK);
        bool on = false;
        EXPECT_EQ(handler.IsFirewallOn(on), S_OK);
    }
    EXPECT_TRUE(InApartment()) << "the caller's apartment is the caller's";
    winhost::CoUninitialize();
    {
        XPFirewallHandler handler;
        EXPECT_EQ(handler.Init(), S_OK);
        EXPECT_EQ(handler.Init(), S_OK) << "a second Init keeps one entry";
    }
    EXPECT_FALSE(InApartment()) << "the handler left the apartment it entered";
}

TEST(XPFirewallHandler, AnOrdinaryUserCannotAddThePort) {
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 10;
                  LogCapture capture;
                  XPFirewallHandler handler;
                  if (handler.Init() != S_OK)
                      return 1;
                  if (handler.WindowsFirewallPortAdd(kPort, kUdp, u"VELK LUMO Port", true) !=
                      E_ACCESSDENIED)
                      return 2;
                  return capture.Contains(":E:XPFirewallHandler::WindowsFirewallPortAdd - Add "
                                          "failed: 0x80070005\n")
                             ? 0
                             : 3;
              }),
              0);
    EXPECT_TRUE(OpenedPorts().empty());
}

TEST(XPFirewallVista, TwoOpensMakeTwoRulesOfOneNameAndOneRemoveTakesOne) {
    UseSystem("vista");
    LogCapture capture;
    XPFirewallHandler::OpenVistaPort(kPort);
    XPFirewallHandler::OpenVistaPort(kPort);
    EXPECT_EQ(RuleTexts(), (std::vector<std::string>{kVistaRule, kVistaRule}));
    EXPECT_EQ(capture.Count(":T:XPFirewallHandler::OpenVistaPort - aPortNumber 10260"), 2u)
        << capture.Dump();
    EXPECT_FALSE(capture.Contains(":E:")) << capture.Dump();
    EXPECT_FALSE(InApartment()) << "each call leaves the apartment it entered";

    XPFirewallHandler::RemoveVistaPort();
    EXPECT_TRUE(capture.Contains(":T:XPFirewallHandler::RemoveVistaPort - aResult 0"))
        << capture.Dump();
    EXPECT_EQ(RuleTexts(), (std::vector<std::string>{kVistaRule}));
    XPFirewallHandler::RemoveVistaPort();
    XPFirewallHandler::RemoveVistaPort();
    EXPECT_TRUE(RuleTexts().empty());
    EXPECT_EQ(capture.Count("aResult 0"), 3u) << "no rule left is no failure";
}

TEST(XPFirewallVista, ARefusedElevationIsLoggedNotRaised) {
    UseSystem("win7", false);
    LogCapture capture;
    XPFirewallHandler::OpenVistaPort(kPort);
    EXPECT_TRUE(capture.Contains(":E:XPFirewallHandler::OpenVistaPort - com_issue_error"))
        << capture.Dump();
    EXPECT_TRUE(capture.Contains(":E:XPFirewallHandler::OpenVistaPort - Error. HRESULT message "
                                 "is: The operation was canceled by the user. (0x800704c7)\n"))
        << capture.Dump();
    EXPECT_FALSE(capture.Contains("Description:"));
    EXPECT_TRUE(RuleTexts().empty());

    XPFirewallHandler::RemoveVistaPort();
    EXPECT_TRUE(capture.Contains(
        ":E:XPFirewallHandler::RemoveVistaPort - CoCreateInstanceAsAdmin com_issue_error"))
        << capture.Dump();
    EXPECT_TRUE(capture.Contains(":E:XPFirewallHandler::RemoveVistaPort - Error. HRESULT message "
                                 "is: The operation was canceled by the user. (0x800704c7)\n"));
    EXPECT_FALSE(capture.Contains("aResult"));
    EXPECT_FALSE(InApartment());
}

TEST(XPFirewallVista, ARefusedChangeReportsItsDescription) {
    UseSystem("vista");
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 10;
                  LogCapture capture;
                  XPFirewallHandler::OpenVistaPort(kPort);
                  bool ok = capture.Contains(":E:XPFirewallHandler::OpenVistaPort - Error. "
                                             "HRESULT message is: Access is denied. "
                                             "(0x80070005)\n") &&
                            capture.Contains(":E:XPFirewallHandler::OpenVistaPort - Description: "
                                             "Changing the firewall settings needs an "
                                             "administrator.\n");
                  if (!ok)
                      std::fprintf(stderr, "%s", capture.Dump().c_str());
                  return ok ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(RuleTexts().empty());
}

TEST(XPFirewallVista, FailuresOfEachStepAreReportedWithTheSystemsWords) {
    UseSystem("vista");
    struct Case {
        const char* point;
        unsigned nth;
        DWORD error;
        std::vector<std::string> log;
    } cases[] = {
        {"com.init",
         1,
         0,
         {"CoInitialize failed", "Error. HRESULT message is: "
                                 "Not enough storage is available to complete "
                                 "this operation. (0x8007000e)\n"}},
        {"com.create",
         1,
         0x80040154,
         {"com_issue_error", "Error. HRESULT message is: Class not registered (0x80040154)\n"}},
        {"firewall.call",
         1,
         0x80040205,
         {"Error. HRESULT message is: IDispatch error #5 (0x80040205)\n"}},
        {"com.create",
         2,
         0x80050001,
         {"com_issue_error2", "Error. HRESULT message is: Unknown error 0x80050001 "
                              "(0x80050001)\n"}},
        // The calls: the profile types, eight properties, the rules, the add.
        {"firewall.call", 4, 0, {"Error. HRESULT message is: Unspecified error (0x80004005)\n"}},
        {"firewall.call", 11, 0, {"Error. HRESULT message is: Unspecified error (0x80004005)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.nth));
        LogCapture capture;
        winhost::faults::Arm(c.point, c.nth, winhost::faults::Mode::Once, c.error);
        XPFirewallHandler::OpenVistaPort(kPort);
        winhost::faults::DisarmAll();
        for (const std::string& line : c.log)
            EXPECT_TRUE(capture.Contains(":E:XPFirewallHandler::OpenVistaPort - " + line))
                << line << "\n"
                << capture.Dump();
        EXPECT_TRUE(RuleTexts().empty());
        EXPECT_FALSE(InApartment());
    }
}

TEST(XPFirewallVista, OnXpTheElevationMonikerIsUnknown) {
    LogCapture capture;
    XPFirewallHandler::OpenVistaPort(kPort);
    EXPECT_TRUE(capture.Contains(":E:XPFirewallHandler::OpenVistaPort - Error. HRESULT message "
                                 "is: Invalid syntax (0x800401e4)\n"))
        << capture.Dump();
    EXPECT_TRUE(OpenedPorts().empty());
}
