// lumo firewall as a person uses it: what it shows on each kind of system, switching the
// firewall, and who may.
#include "support/ChildProcess.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <gtest/gtest.h>

using lumo::test::ProgramResult;

namespace {

ProgramResult Firewall(std::vector<std::string> args = {}, bool ordinary = false) {
    args.insert(args.begin(), "firewall");
    return lumo::test::RunProgram("lumo-cli", args, "", ordinary);
}

void UseSystem(const char* os) {
    winhost::hosted::MachineConfig config;
    config.os = os;
    lumo::test::ConfigureMachine(config);
}

// Writes a value below the firewall's policy key, as the firewall itself keeps it.
void Store(const std::string& sub, const char* name, const std::string& text) {
    HKEY key = nullptr;
    std::string path =
        "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\" + sub;
    ASSERT_EQ(winhost::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                       nullptr, &key, nullptr),
              ERROR_SUCCESS);
    winhost::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
    winhost::RegCloseKey(key);
}

} // namespace

TEST(FirewallTool, ShowsTheXpFirewallsPortsAndSwitchesIt) {
    Store("StandardProfile\\GloballyOpenPorts\\List", "10260:UDP",
          "10260:UDP:*:Enabled:VELK LUMO Port");
    ProgramResult r = Firewall();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "system:    xp-sp2 (Windows XP Service Pack 2)\n"
                     "firewall:  the Windows Firewall of XP Service Pack 2, on\n"
                     "globally opened ports:\n"
                     "  10260/UDP  enabled   scope *  VELK LUMO Port\n");

    if (!lumo::test::WhyNoOrdinaryUser()) {
        r = Firewall({"--off"}, true);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "lumo: cannot switch the firewall off: 0x80070005 (Access is denied.)\n");
    }
    r = Firewall({"--off"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("XP Service Pack 2, off\n"), std::string::npos) << r.out;
    r = Firewall({"--on", "--off"});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(FirewallTool, ShowsTheVistaFirewallsRules) {
    UseSystem("vista");
    Store("FirewallRules", "{6F4E1D2C-0000-4000-8000-000000000001}",
          "v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=17|RPort=10260|"
          "Name=VELK VISTA LUMO Port|EmbedCtxt=@firewallapi.dll,-23255|");
    ProgramResult r = Firewall();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "system:    vista (Windows Vista Service Pack 1)\n"
                     "firewall:  the Windows Firewall of Vista, on\n"
                     "elevation: the consent prompt is answered yes\n"
                     "globally opened ports: none\n"
                     "rules:\n"
                     "  VELK VISTA LUMO Port\n"
                     "    {6F4E1D2C-0000-4000-8000-000000000001} = v2.10|Action=Allow|Active=TRUE|"
                     "Dir=In|Protocol=17|RPort=10260|Name=VELK VISTA LUMO Port|"
                     "EmbedCtxt=@firewallapi.dll,-23255|\n");
}

TEST(FirewallTool, ASystemWithoutFirewallSaysSo) {
    UseSystem("2000");
    ProgramResult r = Firewall();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "system:    2000 (Windows 2000 Service Pack 4)\nfirewall:  none\n");
    r = Firewall({"--on"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "lumo: this system has no firewall (Windows 2000 Service Pack 4)\n");
}
