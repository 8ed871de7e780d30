#include "host/firewall/FirewallStore.h"

#include "host/com/ErrorInfo.h"
#include "host/com/Guid.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"
#include "winhost/system.h"
#include "winhost/text.h"

#include <random>
#include <utility>

namespace winhost::host::firewall {
namespace {

constexpr const char* kPolicy =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";
constexpr const char* kProfile = "StandardProfile";
constexpr const char* kPortList = "StandardProfile\\GloballyOpenPorts\\List";
constexpr const char* kRules = "FirewallRules";
constexpr const char* kEnableValue = "EnableFirewall";

std::string KeyPath(const char* sub) {
    return std::string(kPolicy) + "\\" + sub;
}

// An open key, closed with its scope.
class Key {
public:
    Key() = default;
    ~Key() {
        if (myKey)
            RegCloseKey(myKey);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // ERROR_SUCCESS, or the registry's error (ERROR_FILE_NOT_FOUND for a missing key).
    LONG Open(const char* sub) {
        return RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath(sub).c_str(), 0, KEY_READ, &myKey);
    }
    LONG Create(const char* sub) {
        return RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath(sub).c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &myKey,
                               nullptr);
    }
    HKEY Get() const { return myKey; }

private:
    HKEY myKey = nullptr;
};

using Values = std::vector<std::pair<std::string, std::string>>;

// The string values of a key as (name, text); a missing key has none.
HRESULT ReadValues(const char* sub, Values* values) {
    Key key;
    LONG rc = key.Open(sub);
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    std::string name(16384, '\0');
    std::string data(1024, '\0');
    for (DWORD index = 0;;) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        rc = RegEnumValueA(key.Get(), index, name.data(), &nameSize, nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            return S_OK;
        if (rc == ERROR_MORE_DATA) {
            data.resize(dataSize + 1);
            continue; // the same value again, with room for it
        }
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        ++index;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            continue;
        std::string text(data.data(), dataSize);
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        values->emplace_back(std::string(name.data(), nameSize), text);
    }
}

// Changes are an administrator's.
HRESULT MayWrite() {
    if (IsUserAdmin())
        return S_OK;
    SetErrorDescription("Changing the firewall settings needs an administrator.");
    return E_ACCESSDENIED;
}

HRESULT WriteValue(const char* sub, const std::string& name, const std::string& text) {
    if (HRESULT status = MayWrite(); FAILED(status))
        return status;
    Key key;
    LONG rc = key.Create(sub);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExA(key.Get(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT DeleteValue(const char* sub, const std::string& name) {
    if (HRESULT status = MayWrite(); FAILED(status))
        return status;
    Key key;
    LONG rc = key.Create(sub);
    if (rc == ERROR_SUCCESS)
        rc = RegDeleteValueA(key.Get(), name.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(rc);
}

// Whether a rule is what the XP interfaces show as an opened port, and which.
bool AsOpenPort(const RuleEntry& rule, OpenPortEntry* port) {
    if (rule.direction != NET_FW_RULE_DIR_IN || rule.action != NET_FW_ACTION_ALLOW ||
        (rule.protocol != NET_FW_IP_PROTOCOL_TCP && rule.protocol != NET_FW_IP_PROTOCOL_UDP) ||
        !(rule.remotePorts.empty() || rule.remotePorts == "*") ||
        rule.localPorts.find_first_not_of("0123456789") != std::string::npos ||
        rule.localPorts.empty() || rule.localPorts.size() > 5)
        return false;
    OpenPortEntry entry; // every scope, as the XP view shows a rule
    entry.port = static_cast<LONG>(std::stol(rule.localPorts));
    entry.protocol = static_cast<NET_FW_IP_PROTOCOL>(rule.protocol);
    entry.enabled = rule.enabled;
    entry.name = rule.name;
    *port = entry;
    return entry.port >= 1 && entry.port <= 65535;
}

std::string NewRuleId() {
    std::random_device seed;
    std::mt19937_64 random(seed() ^ (static_cast<uint64_t>(seed()) << 32));
    GUID id{};
    uint64_t a = random(), b = random();
    id.Data1 = static_cast<DWORD>(a);
    id.Data2 = static_cast<WORD>(a >> 32);
    id.Data3 = static_cast<WORD>(((a >> 48) & 0x0FFF) | 0x4000); // a random GUID's version
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<BYTE>(b >> (8 * i));
    id.Data4[0] = static_cast<BYTE>((id.Data4[0] & 0x3F) | 0x80);
    return GuidText(id);
}

HRESULT ReadRuleValues(std::vector<RuleEntry>* rules) {
    Values values;
    if (HRESULT status = ReadValues(kRules, &values); FAILED(status))
        return status;
    for (auto& [id, text] : values) {
        RuleEntry rule;
        rule.id = id;
        if (ParseRule(text, &rule)) {
            rule.storedText = text;
            rules->push_back(rule);
        }
    }
    return S_OK;
}

} // namespace

Kind MachineKind() {
    const hosted::OsInfo* os = hosted::FindSystem(hosted::Config().os);
    if (!os || os->platformId != VER_PLATFORM_WIN32_NT)
        return Kind::None;
    if (os->major >= 6)
        return Kind::Vista;
    bool xpSp2 = os->major == 5 && os->minor == 1 && os->servicePackMajor >= 2;
    bool server2003Sp1 = os->major == 5 && os->minor == 2 && os->servicePackMajor >= 1;
    return xpSp2 || server2003Sp1 ? Kind::Xp : Kind::None;
}

HRESULT ReadEnabled(bool* on) {
    *on = true; // the firewall is on unless told otherwise
    Key key;
    LONG rc = key.Open(kProfile);
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    DWORD value = 1, size = sizeof value, type = 0;
    rc = RegQueryValueExA(key.Get(), kEnableValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                          &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    *on = type == REG_DWORD && value != 0;
    return S_OK;
}

HRESULT WriteEnabled(bool on) {
    if (HRESULT status = MayWrite(); FAILED(status))
        return status;
    Key key;
    DWORD value = on ? 1 : 0;
    LONG rc = key.Create(kProfile);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExA(key.Get(), kEnableValue, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&value), sizeof value);
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT ReadOpenPorts(std::vector<OpenPortEntry>* ports) {
    if (MachineKind() == Kind::Vista) {
        std::vector<RuleEntry> rules;
        if (HRESULT status = ReadRuleValues(&rules); FAILED(status))
            return status;
        for (const RuleEntry& rule : rules)
            if (OpenPortEntry port; AsOpenPort(rule, &port))
                ports->push_back(port);
        return S_OK;
    }
    Values values;
    if (HRESULT status = ReadValues(kPortList, &values); FAILED(status))
        return status;
    for (auto& [name, text] : values)
        if (OpenPortEntry port; ParseOpenPort(text, &port))
            ports->push_back(port);
    return S_OK;
}

HRESULT WriteOpenPort(const OpenPortEntry& entry) {
    if (MachineKind() != Kind::Vista)
        return WriteValue(kPortList, OpenPortValueName(entry.port, entry.protocol),
                          OpenPortText(entry));
    if (HRESULT status = DeleteOpenPort(entry.port, entry.protocol); FAILED(status))
        return status;
    RuleEntry rule;
    rule.name = entry.name;
    rule.protocol = entry.protocol;
    rule.localPorts = std::to_string(entry.port);
    rule.enabled = entry.enabled;
    return AddRule(rule);
}

HRESULT DeleteOpenPort(LONG port, NET_FW_IP_PROTOCOL protocol) {
    if (MachineKind() != Kind::Vista)
        return DeleteValue(kPortList, OpenPortValueName(port, protocol));
    if (HRESULT status = MayWrite(); FAILED(status))
        return status;
    std::vector<RuleEntry> rules;
    if (HRESULT status = ReadRuleValues(&rules); FAILED(status))
        return status;
    for (const RuleEntry& rule : rules) {
        OpenPortEntry entry;
        if (AsOpenPort(rule, &entry) && entry.port == port && entry.protocol == protocol)
            if (HRESULT status = DeleteValue(kRules, rule.id); FAILED(status))
                return status;
    }
    return S_OK;
}

HRESULT ReadRules(std::vector<RuleEntry>* rules) {
    return ReadRuleValues(rules);
}

HRESULT AddRule(const RuleEntry& rule) {
    return WriteValue(kRules, NewRuleId(), RuleText(rule));
}

HRESULT DeleteFirstRule(const std::string& name) {
    if (HRESULT status = MayWrite(); FAILED(status))
        return status;
    std::vector<RuleEntry> rules;
    if (HRESULT status = ReadRuleValues(&rules); FAILED(status))
        return status;
    for (const RuleEntry& rule : rules)
        if (AnsiEqualNoCase(rule.name, name))
            return DeleteValue(kRules, rule.id);
    return S_OK;
}

} // namespace winhost::host::firewall
