// The hosted firewall: its state in the registry in the platform's forms, the XP
// firewall's opened ports, the Vista firewall's rules (and its XP view of them), the
// administrator's rights, and the fault point of its calls.
#include "support/ChildProcess.h"
#include "support/TestMachine.h"
#include "winhost/com.h"
#include "winhost/faults.h"
#include "winhost/firewall.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"
#include "winhost/text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace winhost;

namespace {

constexpr const char* kPolicy =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";

void UseSystem(const char* os) {
    hosted::MachineConfig config;
    config.os = os;
    lumo::test::ConfigureMachine(config);
}

// The string values of a key below the firewall's policy key, as (name, text).
std::vector<std::pair<std::string, std::string>> Values(const std::string& sub) {
    std::vector<std::pair<std::string, std::string>> values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kPolicy) + "\\" + sub).c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        char name[256], data[1024];
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &dataSize) != ERROR_SUCCESS)
            break;
        values.emplace_back(name, std::string(data, dataSize > 0 ? dataSize - 1 : 0));
    }
    RegCloseKey(key);
    return values;
}

// An owned interface pointer, released at the end of its scope.
template <class T> struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p)
            p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

// An owned BSTR.
struct Text {
    BSTR b;
    explicit Text(const char16_t* text) : b(SysAllocString(text)) {}
    ~Text() { SysFreeString(b); }
};

// COM for the test's thread, and the current profile of the machine's firewall.
class XpFirewall {
public:
    XpFirewall() {
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        Ref<INetFwMgr> manager;
        Ref<INetFwPolicy> policy;
        EXPECT_EQ(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                   manager.Out()),
                  S_OK);
        if (manager.p && SUCCEEDED(manager->get_LocalPolicy(&policy.p)))
            policy->get_CurrentProfile(&profile.p);
        EXPECT_NE(profile.p, nullptr);
    }
    ~XpFirewall() {
        if (profile.p)
            profile.p->Release();
        profile.p = nullptr;
        CoUninitialize();
    }

    HRESULT Add(LONG port, NET_FW_IP_PROTOCOL protocol, const char16_t* name, bool enabled) {
        Ref<INetFwOpenPorts> ports;
        Ref<INetFwOpenPort> entry;
        HRESULT status = profile->get_GloballyOpenPorts(&ports.p);
        if (SUCCEEDED(status))
            status = CoCreateInstance(CLSID_NetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_INetFwOpenPort, entry.Out());
        Text text(name);
        if (SUCCEEDED(status))
            status = entry->put_Port(port);
        if (SUCCEEDED(status))
            status = entry->put_Protocol(protocol);
        if (SUCCEEDED(status))
            status = entry->put_Name(text.b);
        if (SUCCEEDED(status))
            status = entry->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
        if (SUCCEEDED(status))
            status = ports->Add(entry.p);
        return status;
    }

    // The Item's status; with *enabled and *name of the entry found.
    HRESULT Item(LONG port, NET_FW_IP_PROTOCOL protocol, bool* enabled = nullptr,
                 std::u16string* name = nullptr) {
        Ref<INetFwOpenPorts> ports;
        Ref<INetFwOpenPort> entry;
        HRESULT status = profile->get_GloballyOpenPorts(&ports.p);
        if (SUCCEEDED(status))
            status = ports->Item(port, protocol, &entry.p);
        VARIANT_BOOL on = VARIANT_FALSE;
        if (SUCCEEDED(status) && enabled && SUCCEEDED(status = entry->get_Enabled(&on)))
            *enabled = on == VARIANT_TRUE;
        BSTR text = nullptr;
        if (SUCCEEDED(status) && name && SUCCEEDED(status = entry->get_Name(&text)))
            *name = std::u16string(text, SysStringLen(text));
        SysFreeString(text);
        return status;
    }

    HRESULT Remove(LONG port, NET_FW_IP_PROTOCOL protocol) {
        Ref<INetFwOpenPorts> ports;
        HRESULT status = profile->get_GloballyOpenPorts(&ports.p);
        return SUCCEEDED(status) ? ports->Remove(port, protocol) : status;
    }

    LONG Count() {
        Ref<INetFwOpenPorts> ports;
        LONG count = -1;
        if (SUCCEEDED(profile->get_GloballyOpenPorts(&ports.p)))
            ports->get_Count(&count);
        return count;
    }

    Ref<INetFwProfile> profile;
};

// The Vista policy's rules, made directly (the caller's own rights).
class VistaRules {
public:
    VistaRules() {
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        Ref<INetFwPolicy2> policy;
        EXPECT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_INetFwPolicy2, policy.Out()),
                  S_OK);
        if (policy.p)
            policy->get_Rules(&rules.p);
        EXPECT_NE(rules.p, nullptr);
    }
    ~VistaRules() {
        if (rules.p)
            rules.p->Release();
        rules.p = nullptr;
        CoUninitialize();
    }

    // A rule as the system's handler makes it.
    HRESULT Add(const char16_t* name, const char16_t* remotePorts) {
        Ref<INetFwRule> rule;
        CLSID clsid{};
        HRESULT status = CLSIDFromProgID(u"HNetCfg.FwRule", &clsid);
        if (SUCCEEDED(status))
            status = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_INetFwRule, rule.Out());
        Text n(name), ports(remotePorts), group(u"@firewallapi.dll,-23255");
        if (SUCCEEDED(status))
            status = rule->put_Name(n.b);
        if (SUCCEEDED(status))
            status = rule->put_Protocol(NET_FW_IP_PROTOCOL_UDP);
        if (SUCCEEDED(status))
            status = rule->put_RemotePorts(ports.b);
        if (SUCCEEDED(status))
            status = rule->put_Direction(NET_FW_RULE_DIR_IN);
        if (SUCCEEDED(status))
            status = rule->put_Grouping(group.b);
        if (SUCCEEDED(status))
            status = rule->put_Profiles(NET_FW_PROFILE2_PRIVATE);
        if (SUCCEEDED(status))
            status = rule->put_Action(NET_FW_ACTION_ALLOW);
        if (SUCCEEDED(status))
            status = rule->put_Enabled(VARIANT_TRUE);
        if (SUCCEEDED(status))
            status = rules->Add(rule.p);
        return status;
    }

    Ref<INetFwRules> rules;
};

std::string DescriptionOfLastError() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK)
        return "(none)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string description = WideToAnsi(std::u16string(text, SysStringLen(text)));
    SysFreeString(text);
    info->Release();
    return description;
}

} // namespace

TEST(XpFirewall, OpenedPortsAreKeptInThePlatformsForm) {
    XpFirewall firewall; // a new machine is XP SP2
    EXPECT_EQ(firewall.Item(10260, NET_FW_IP_PROTOCOL_UDP),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(firewall.Count(), 0);
    ASSERT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_UDP, u"VELK LUMO Port", true), S_OK);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Values("StandardProfile\\GloballyOpenPorts\\List"),
              (Pairs{{"10260:UDP", "10260:UDP:*:Enabled:VELK LUMO Port"}}));
    bool enabled = false;
    std::u16string name;
    EXPECT_EQ(firewall.Item(10260, NET_FW_IP_PROTOCOL_UDP, &enabled, &name), S_OK);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(name, u"VELK LUMO Port");
    EXPECT_EQ(firewall.Item(10260, NET_FW_IP_PROTOCOL_TCP),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // One entry per port and protocol: adding again replaces it.
    ASSERT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_UDP, u"VELK LUMO Port", false), S_OK);
    ASSERT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_TCP, u"Other: with colon", true), S_OK);
    EXPECT_EQ(Values("StandardProfile\\GloballyOpenPorts\\List"),
              (Pairs{{"10260:UDP", "10260:UDP:*:Disabled:VELK LUMO Port"},
                     {"10260:TCP", "10260:TCP:*:Enabled:Other: with colon"}}));
    EXPECT_EQ(firewall.Item(10260, NET_FW_IP_PROTOCOL_UDP, &enabled), S_OK);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(firewall.Item(10260, NET_FW_IP_PROTOCOL_TCP, nullptr, &name), S_OK);
    EXPECT_EQ(name, u"Other: with colon");
    EXPECT_EQ(firewall.Count(), 2);

    EXPECT_EQ(firewall.Remove(10260, NET_FW_IP_PROTOCOL_UDP), S_OK);
    EXPECT_EQ(firewall.Remove(10260, NET_FW_IP_PROTOCOL_UDP), S_OK) << "missing: no change";
    EXPECT_EQ(firewall.Item(10260, NET_FW_IP_PROTOCOL_UDP),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(firewall.Count(), 1);
}

TEST(XpFirewall, EntriesAreCheckedWhereTheyAreSetAndAdded) {
    XpFirewall firewall;
    Ref<INetFwOpenPort> entry;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER,
                               IID_INetFwOpenPort, entry.Out()),
              S_OK);
    // A new entry is TCP and enabled, without port or name.
    NET_FW_IP_PROTOCOL protocol{};
    VARIANT_BOOL enabled = VARIANT_FALSE;
    LONG port = -1;
    EXPECT_EQ(entry->get_Protocol(&protocol), S_OK);
    EXPECT_EQ(protocol, NET_FW_IP_PROTOCOL_TCP);
    EXPECT_EQ(entry->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    EXPECT_EQ(entry->get_Port(&port), S_OK);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(entry->put_Port(0), E_INVALIDARG);
    EXPECT_EQ(entry->put_Port(65536), E_INVALIDARG);
    EXPECT_EQ(entry->put_Protocol(NET_FW_IP_PROTOCOL_ANY), E_INVALIDARG);
    EXPECT_EQ(entry->put_Name(nullptr), E_INVALIDARG);
    EXPECT_EQ(entry->get_Port(nullptr), E_POINTER);

    Ref<INetFwOpenPorts> ports;
    ASSERT_EQ(firewall.profile->get_GloballyOpenPorts(&ports.p), S_OK);
    EXPECT_EQ(ports->Add(entry.p), E_INVALIDARG) << "no port and no name";
    EXPECT_EQ(ports->Add(nullptr), E_POINTER);
    EXPECT_EQ(ports->Remove(0, NET_FW_IP_PROTOCOL_UDP), E_INVALIDARG);
    EXPECT_EQ(firewall.Count(), 0);
}

TEST(XpFirewall, OnUnlessTheProfileSaysOtherwise) {
    XpFirewall firewall;
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(firewall.profile->get_FirewallEnabled(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    EXPECT_EQ(firewall.profile->put_FirewallEnabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(firewall.profile->get_FirewallEnabled(&on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
    hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(hosted::ReadFirewall(&state, &error)) << error;
    EXPECT_EQ(state.kind, hosted::FirewallKind::Xp);
    EXPECT_FALSE(state.on);
    DWORD value = 7, size = sizeof value;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            (std::string(kPolicy) + "\\StandardProfile").c_str(), 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "EnableFirewall", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(value, 0u);
}

TEST(XpFirewall, AnOrdinaryUserReadsButChangesNothing) {
    {
        XpFirewall firewall;
        ASSERT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_UDP, u"VELK LUMO Port", true), S_OK);
    }
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 10;
                  XpFirewall firewall;
                  bool enabled = false;
                  if (firewall.Item(10260, NET_FW_IP_PROTOCOL_UDP, &enabled) != S_OK || !enabled)
                      return 1;
                  if (firewall.Add(9100, NET_FW_IP_PROTOCOL_TCP, u"Raw", true) != E_ACCESSDENIED)
                      return 2;
                  if (DescriptionOfLastError() !=
                      "Changing the firewall settings needs an administrator.")
                      return 3;
                  if (firewall.Remove(10260, NET_FW_IP_PROTOCOL_UDP) != E_ACCESSDENIED)
                      return 4;
                  if (firewall.profile->put_FirewallEnabled(VARIANT_FALSE) != E_ACCESSDENIED)
                      return 5;
                  // A later call that succeeds leaves no information behind.
                  if (firewall.Count() != 1 || DescriptionOfLastError() != "(none)")
                      return 6;
                  return 0;
              }),
              0);
    XpFirewall firewall;
    EXPECT_EQ(firewall.Count(), 1);
}

TEST(XpFirewall, EveryCallPassesTheFaultPointOnce) {
    XpFirewall firewall;
    // Adding makes five calls of the firewall's objects before the add itself (the ports,
    // then four properties; the entry's creation is CoCreateInstance's): the sixth call is
    // the add, and its own reading of the entry counts as none.
    faults::Arm("firewall.call", 6, faults::Mode::Once, 0x80070005);
    EXPECT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_UDP, u"VELK LUMO Port", true), E_ACCESSDENIED);
    EXPECT_EQ(faults::Calls("firewall.call"), 6u);
    EXPECT_EQ(firewall.Count(), 0);
    faults::Arm("firewall.call", 1, faults::Mode::Once, ERROR_SERVICE_NOT_ACTIVE);
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(firewall.profile->get_FirewallEnabled(&on),
              HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE));
    faults::Arm("firewall.call", 1);
    EXPECT_EQ(firewall.profile->get_FirewallEnabled(&on), E_FAIL);
    faults::Arm("firewall.call", 1000); // counts without failing
    EXPECT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_UDP, u"VELK LUMO Port", true), S_OK);
    EXPECT_EQ(faults::Calls("firewall.call"), 6u);

    // A registry that cannot be written fails the change with its error.
    faults::Arm("registry.write", 1, faults::Mode::FromThenOn);
    EXPECT_TRUE(FAILED(firewall.Remove(10260, NET_FW_IP_PROTOCOL_UDP)));
    faults::DisarmAll();
    EXPECT_EQ(firewall.Count(), 1);
}

TEST(VistaFirewall, RulesAreKeptOneValueEachAndRemovedFirstByName) {
    UseSystem("vista");
    VistaRules rules;
    ASSERT_EQ(rules.Add(u"VELK VISTA LUMO Port", u"10260"), S_OK);
    ASSERT_EQ(rules.Add(u"VELK VISTA LUMO Port", u"10260"), S_OK);
    auto values = Values("FirewallRules");
    ASSERT_EQ(values.size(), 2u);
    for (auto& [id, text] : values) {
        EXPECT_EQ(id.size(), 38u) << id;
        EXPECT_EQ(id.front(), '{');
        EXPECT_EQ(text, "v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=17|Profile=Private|"
                        "RPort=10260|Name=VELK VISTA LUMO Port|"
                        "EmbedCtxt=@firewallapi.dll,-23255|");
    }
    EXPECT_NE(values[0].first, values[1].first);
    LONG count = 0;
    EXPECT_EQ(rules.rules->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);

    Text name(u"velk vista lumo port");
    EXPECT_EQ(rules.rules->Remove(name.b), S_OK);
    auto left = Values("FirewallRules");
    ASSERT_EQ(left.size(), 1u) << "one removal takes one rule of the name";
    EXPECT_EQ(left[0].first, values[1].first);
    EXPECT_EQ(rules.rules->Remove(name.b), S_OK);
    EXPECT_EQ(rules.rules->Remove(name.b), S_OK) << "no such rule: no change";
    EXPECT_TRUE(Values("FirewallRules").empty());
}

TEST(VistaFirewall, RulePropertiesAreCheckedAsTheyAreSet) {
    UseSystem("win7");
    VistaRules rules;
    Ref<INetFwRule> rule;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                               rule.Out()),
              S_OK);
    // The defaults of a new rule.
    LONG protocol = 0, profiles = 0;
    NET_FW_RULE_DIRECTION direction{};
    NET_FW_ACTION action{};
    VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(rule->get_Protocol(&protocol), S_OK);
    EXPECT_EQ(protocol, NET_FW_IP_PROTOCOL_ANY);
    EXPECT_EQ(rule->get_Profiles(&profiles), S_OK);
    EXPECT_EQ(profiles, NET_FW_PROFILE2_ALL);
    EXPECT_EQ(rule->get_Direction(&direction), S_OK);
    EXPECT_EQ(direction, NET_FW_RULE_DIR_IN);
    EXPECT_EQ(rule->get_Action(&action), S_OK);
    EXPECT_EQ(action, NET_FW_ACTION_ALLOW);
    EXPECT_EQ(rule->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);

    Text port(u"10260"), badPorts(u"10260,"), range(u"1000-2000,10260"), reversed(u"20-10");
    EXPECT_EQ(rule->put_RemotePorts(port.b), E_INVALIDARG) << "ports before the protocol";
    ASSERT_EQ(rule->put_Protocol(NET_FW_IP_PROTOCOL_UDP), S_OK);
    EXPECT_EQ(rule->put_RemotePorts(badPorts.b), E_INVALIDARG);
    EXPECT_EQ(rule->put_RemotePorts(reversed.b), E_INVALIDARG);
    EXPECT_EQ(rule->put_RemotePorts(range.b), S_OK);
    EXPECT_EQ(rule->put_Protocol(1), E_INVALIDARG) << "ICMP may not keep ports";
    Text piped(u"a|b"), all(u"All"), empty(u"");
    EXPECT_EQ(rule->put_Name(piped.b), E_INVALIDARG);
    EXPECT_EQ(rule->put_Name(all.b), E_INVALIDARG);
    EXPECT_EQ(rule->put_Name(empty.b), E_INVALIDARG);
    EXPECT_EQ(rule->put_Profiles(0), E_INVALIDARG);
    EXPECT_EQ(rule->put_Profiles(8), E_INVALIDARG);
    EXPECT_EQ(rule->put_Direction(NET_FW_RULE_DIR_MAX), E_INVALIDARG);
    EXPECT_EQ(rules.rules->Add(rule.p), E_INVALIDARG) << "a rule needs a name";
    Text name(u"Range");
    ASSERT_EQ(rule->put_Name(name.b), S_OK);
    ASSERT_EQ(rules.rules->Add(rule.p), S_OK);
    auto values = Values("FirewallRules");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].second,
              "v2.10|Action=Allow|Active=FALSE|Dir=In|Protocol=17|RPort=1000-2000|RPort=10260|"
              "Name=Range|");
    hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(hosted::ReadFirewall(&state, &error)) << error;
    ASSERT_EQ(state.rules.size(), 1u);
    EXPECT_EQ(state.rules[0].name, "Range");
    EXPECT_FALSE(state.rules[0].enabled);
    EXPECT_TRUE(state.openPorts.empty()) << "a rule of remote ports opens no local port";
}

TEST(VistaFirewall, ServesTheXpInterfacesFromItsRules) {
    UseSystem("vista");
    {
        XpFirewall firewall;
        ASSERT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_UDP, u"VELK LUMO Port", true), S_OK);
        ASSERT_EQ(firewall.Add(10260, NET_FW_IP_PROTOCOL_UDP, u"VELK LUMO Port", false), S_OK);
        bool enabled = true;
        EXPECT_EQ(firewall.Item(10260, NET_FW_IP_PROTOCOL_UDP, &enabled), S_OK);
        EXPECT_FALSE(enabled);
        EXPECT_TRUE(Values("StandardProfile\\GloballyOpenPorts\\List").empty());
        auto values = Values("FirewallRules");
        ASSERT_EQ(values.size(), 1u) << "the port replaced its earlier rule";
        EXPECT_EQ(values[0].second,
                  "v2.10|Action=Allow|Active=FALSE|Dir=In|Protocol=17|LPort=10260|"
                  "Name=VELK LUMO Port|");
    }
    VistaRules rules;
    ASSERT_EQ(rules.Add(u"VELK VISTA LUMO Port", u"10260"), S_OK);
    hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(hosted::ReadFirewall(&state, &error)) << error;
    EXPECT_EQ(state.kind, hosted::FirewallKind::Vista);
    EXPECT_TRUE(state.on);
    ASSERT_EQ(state.openPorts.size(), 1u);
    EXPECT_EQ(state.openPorts[0].port, 10260);
    EXPECT_EQ(state.openPorts[0].protocol, "UDP");
    EXPECT_EQ(state.rules.size(), 2u);
    XpFirewall firewall;
    EXPECT_EQ(firewall.Remove(10260, NET_FW_IP_PROTOCOL_UDP), S_OK);
    EXPECT_EQ(Values("FirewallRules").size(), 1u) << "only the port's rule goes";
}

TEST(VistaFirewall, AnElevatedPolicyChangesWithTheCallersRights) {
    UseSystem("vista");
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 10;
                  if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) != S_OK)
                      return 1;
                  Ref<INetFwPolicy2> policy;
                  Ref<INetFwRules> rules;
                  Ref<INetFwRule> rule;
                  BIND_OPTS3 options{};
                  options.cbStruct = sizeof options;
                  options.dwClassContext = CLSCTX_LOCAL_SERVER;
                  if (CoGetObject(u"Elevation:Administrator!new:"
                                  u"{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}",
                                  &options, IID_INetFwPolicy2, policy.Out()) != S_OK)
                      return 2;
                  Text name(u"Mine");
                  if (policy->get_Rules(&rules.p) != S_OK ||
                      CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_ALL, IID_INetFwRule,
                                       rule.Out()) != S_OK ||
                      rule->put_Name(name.b) != S_OK)
                      return 3;
                  if (rules->Add(rule.p) != E_ACCESSDENIED)
                      return 4;
                  return DescriptionOfLastError() ==
                                 "Changing the firewall settings needs an administrator."
                             ? 0
                             : 5;
              }),
              0);
    EXPECT_TRUE(Values("FirewallRules").empty());
}

TEST(NoFirewall, ReadingTheStateSaysThereIsNone) {
    UseSystem("2000");
    hosted::FirewallState state;
    std::string error;
    ASSERT_TRUE(hosted::ReadFirewall(&state, &error)) << error;
    EXPECT_EQ(state.kind, hosted::FirewallKind::None);
    EXPECT_TRUE(state.openPorts.empty());
}
