#include "install/XPFirewallHandler.h"

#include "foundation/ComBstr.h"
#include "foundation/ComError.h"
#include "foundation/LogBlock.h"
#include "foundation/WinVersion.h"
#include "winhost/com.h"
#include "winhost/errors.h"
#include "winhost/text.h"
#include "winhost/window.h"

#include <cstdio>
#include <exception>

namespace Zorvik::System {
namespace {

using Com::ComBstr;
using Com::ComPtr;
using Util::LogBlock;

constexpr const char16_t* kVistaRuleName = u"VELK VISTA LUMO Port";
constexpr const char16_t* kVistaRuleGrouping = u"@firewallapi.dll,-23255";
constexpr const char* kElevationMoniker = "Elevation:Administrator!new:%s";

// A status as the log's "0x%08lx" prints it: the 32 bits, never sign-extended.
unsigned long Hex(HRESULT status) {
    return static_cast<unsigned long>(static_cast<DWORD>(status));
}

// COM for the length of one of the Vista operations.
class ComApartment {
public:
    ComApartment() : myStatus(winhost::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(myStatus))
            winhost::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Status() const { return myStatus; }

private:
    HRESULT myStatus;
};

// The system's report of a failed call: its message and, when it left one, its
// description.
void ReportError(LogBlock& log, HRESULT status) {
    Com::ComError error(status);
    log.Write_E("Error. HRESULT message is: %s (0x%08lx)\n", error.ErrorMessage().c_str(),
                Hex(status));
    if (!error.Description().empty())
        log.Write_E("Description: %s\n", error.Description().c_str());
}

// Logs a failed call of the XP firewall's objects as "<call> failed: 0x...". True when the
// status is a failure.
bool Failed(LogBlock& log, const char* call, HRESULT status) {
    if (SUCCEEDED(status))
        return false;
    log.Write_E("%s failed: 0x%08lx\n", call, Hex(status));
    return true;
}

// The globally opened ports of the profile.
HRESULT GloballyOpenPorts(LogBlock& log, INetFwProfile* profile, ComPtr<INetFwOpenPorts>& ports) {
    HRESULT status = profile->get_GloballyOpenPorts(ports.Out());
    Failed(log, "get_GloballyOpenPorts", status);
    return status;
}

// The Vista policy through the elevation moniker, so that the user is asked for consent.
HRESULT CreateElevatedPolicy(ComPtr<INetFwPolicy2>& policy) {
    OLECHAR classId[39];
    if (!winhost::StringFromGUID2(CLSID_NetFwPolicy2, classId, 39))
        return E_UNEXPECTED;
    char moniker[80];
    std::snprintf(moniker, sizeof moniker, kElevationMoniker,
                  winhost::WideToAnsi(std::u16string_view(classId)).c_str());
    BIND_OPTS3 options{};
    options.cbStruct = sizeof options;
    options.hwnd = winhost::GetDesktopWindow();
    options.dwClassContext = CLSCTX_LOCAL_SERVER;
    return winhost::CoGetObject(winhost::AnsiToWide(moniker).c_str(), &options, IID_INetFwPolicy2,
                                policy.OutVoid());
}

// A new rule object, of any context the system offers it in.
HRESULT CreateRule(ComPtr<INetFwRule>& rule) {
    CLSID classId{};
    HRESULT status = winhost::CLSIDFromProgID(u"HNetCfg.FwRule", &classId);
    if (FAILED(status))
        return status;
    return winhost::CoCreateInstance(classId, nullptr,
                                     CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER |
                                         CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                     IID_INetFwRule, rule.OutVoid());
}

// Sets the monitor's inbound rule for the remote port, in the firewall's order.
HRESULT DescribeRule(LogBlock& log, INetFwRule* rule, LONG portNumber, LONG profileTypes) {
    ComBstr name(kVistaRuleName), grouping(kVistaRuleGrouping);
    char portText[16];
    std::snprintf(portText, sizeof portText, "%ld", static_cast<long>(portNumber));
    log.Write_T("aPortNumber %s", portText);
    ComBstr remotePorts(winhost::AnsiToWide(portText).c_str());
    HRESULT status = rule->put_Name(name.Get());
    if (SUCCEEDED(status))
        status = rule->put_Protocol(XPFirewallHandler::kProtocol);
    if (SUCCEEDED(status))
        status = rule->put_RemotePorts(remotePorts.Get());
    if (SUCCEEDED(status))
        status = rule->put_Direction(NET_FW_RULE_DIR_IN);
    if (SUCCEEDED(status))
        status = rule->put_Grouping(grouping.Get());
    if (SUCCEEDED(status))
        status = rule->put_Profiles(profileTypes);
    if (SUCCEEDED(status))
        status = rule->put_Action(NET_FW_ACTION_ALLOW);
    if (SUCCEEDED(status))
        status = rule->put_Enabled(VARIANT_TRUE);
    return status;
}

// What each Vista operation starts with: COM entered and the elevated policy made. False
// when either failed, reported with the operation's own words for it.
bool OpenVistaPolicy(LogBlock& log, const ComApartment& apartment, ComPtr<INetFwPolicy2>& policy,
                     const char* comFailed, const char* policyFailed) {
    if (FAILED(apartment.Status())) {
        log.Write_E("%s", comFailed);
        ReportError(log, apartment.Status());
        return false;
    }
    HRESULT status = CreateElevatedPolicy(policy);
    if (FAILED(status)) {
        log.Write_E("%s", policyFailed);
        ReportError(log, status);
        return false;
    }
    return true;
}

void AddVistaRule(LogBlock& log, LONG portNumber) {
    ComApartment apartment;
    ComPtr<INetFwPolicy2> policy;
    if (!OpenVistaPolicy(log, apartment, policy, "CoInitialize failed", "com_issue_error"))
        return;
    LONG profileTypes = 0;
    HRESULT status = policy->get_CurrentProfileTypes(&profileTypes);
    if (FAILED(status))
        return ReportError(log, status);
    ComPtr<INetFwRule> rule;
    status = CreateRule(rule);
    if (FAILED(status)) {
        log.Write_E("com_issue_error2");
        ReportError(log, status);
        return;
    }
    ComPtr<INetFwRules> rules;
    status = DescribeRule(log, rule.Get(), portNumber, profileTypes);
    if (SUCCEEDED(status))
        status = policy->get_Rules(rules.Out());
    // A rule of the same name is not looked for: each call adds one.
    if (SUCCEEDED(status))
        status = rules->Add(rule.Get());
    if (FAILED(status))
        ReportError(log, status);
}

void RemoveVistaRule(LogBlock& log) {
    ComApartment apartment;
    ComPtr<INetFwPolicy2> policy;
    if (!OpenVistaPolicy(log, apartment, policy, "CoInitialize com_issue_error",
                         "CoCreateInstanceAsAdmin com_issue_error"))
        return;
    LONG profileTypes = 0;
    ComPtr<INetFwRules> rules;
    HRESULT status = policy->get_CurrentProfileTypes(&profileTypes);
    if (SUCCEEDED(status))
        status = policy->get_Rules(rules.Out());
    if (FAILED(status))
        return ReportError(log, status);
    ComBstr name(kVistaRuleName);
    status = rules->Remove(name.Get());
    log.Write_T("aResult %d", static_cast<int>(status));
}

} // namespace

XPFirewallHandler::~XPFirewallHandler() {
    myProfile.Reset();
    if (myComInitialized)
        winhost::CoUninitialize();
}

HRESULT XPFirewallHandler::Init() {
    LogBlock log("XPFirewallHandler::Init");
    if (!WinVersion::IsXPOrLater() && !WinVersion::IsVistaOrLater()) {
        log.Write_T("No firewall available");
        return E_NOTIMPL;
    }
    // One entry into COM per object, however often it is initialised.
    if (!myComInitialized) {
        HRESULT status =
            winhost::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (SUCCEEDED(status)) {
            myComInitialized = true;
        } else if (status != RPC_E_CHANGED_MODE) {
            log.Write_E("CoInitialize in failed: 0x%08lx", Hex(status));
            return status;
        }
    }
    ComPtr<INetFwMgr> manager;
    HRESULT status = winhost::CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_INetFwMgr, manager.OutVoid());
    if (FAILED(status)) {
        log.Write_E("CoCreateInstance failed: 0x%08lx, XP SP2 no installed", Hex(status));
        return status;
    }
    ComPtr<INetFwPolicy> policy;
    status = manager->get_LocalPolicy(policy.Out());
    if (Failed(log, "get_LocalPolicy", status))
        return status;
    status = policy->get_CurrentProfile(myProfile.Out());
    Failed(log, "get_CurrentProfile", status);
    return status;
}

HRESULT XPFirewallHandler::IsFirewallOn(bool& on) {
    LogBlock log("XPFirewallHandler::IsFirewallOn");
    on = false;
    if (!myProfile)
        return E_POINTER;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    HRESULT status = myProfile->get_FirewallEnabled(&enabled);
    if (Failed(log, "get_FirewallEnabled", status))
        return status;
    on = enabled == VARIANT_TRUE;
    return status;
}

HRESULT XPFirewallHandler::IsFirewallPortEnabled(LONG portNumber, NET_FW_IP_PROTOCOL protocol,
                                                 bool& exists, bool& enabled) {
    LogBlock log("XPFirewallHandler::IsFirewallPortEnabled");
    exists = false;
    enabled = false;
    if (!myProfile)
        return E_POINTER;
    ComPtr<INetFwOpenPorts> ports;
    HRESULT status = GloballyOpenPorts(log, myProfile.Get(), ports);
    if (FAILED(status))
        return status;
    ComPtr<INetFwOpenPort> port;
    if (FAILED(ports->Item(portNumber, protocol, port.Out())))
        return S_OK; // not listed
    exists = true;
    VARIANT_BOOL portEnabled = VARIANT_FALSE;
    status = port->get_Enabled(&portEnabled);
    if (Failed(log, "get_Enabled", status))
        return status;
    enabled = portEnabled == VARIANT_TRUE;
    return S_OK;
}

HRESULT XPFirewallHandler::WindowsFirewallPortAdd(LONG portNumber, NET_FW_IP_PROTOCOL protocol,
                                                  const WCHAR* name, bool enabled) {
    LogBlock log("XPFirewallHandler::WindowsFirewallPortAdd");
    bool exists = false, listedEnabled = false;
    HRESULT status = IsFirewallPortEnabled(portNumber, protocol, exists, listedEnabled);
    if (Failed(log, "IsFirewallPortEnabled", status))
        return status;
    if (exists && listedEnabled)
        return S_OK;
    // A listed but disabled port is added again, as a new entry.
    ComPtr<INetFwOpenPorts> ports;
    status = GloballyOpenPorts(log, myProfile.Get(), ports);
    if (FAILED(status))
        return status;
    ComPtr<INetFwOpenPort> port;
    status = winhost::CoCreateInstance(CLSID_NetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_INetFwOpenPort, port.OutVoid());
    if (Failed(log, "CoCreateInstance", status))
        return status;
    if (Failed(log, "put_Port", status = port->put_Port(portNumber)))
        return status;
    if (Failed(log, "put_Protocol", status = port->put_Protocol(protocol)))
        return status;
    ComBstr portName(name);
    if (portName.Length() == 0) {
        status = E_OUTOFMEMORY;
        Failed(log, "SysAllocString", status);
        return status;
    }
    if (Failed(log, "put_Name", status = port->put_Name(portName.Get())))
        return status;
    if (Failed(log, "put_Enabled",
               status = port->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE)))
        return status;
    if (Failed(log, "Add", status = ports->Add(port.Get())))
        return status;
    log.Write_T("Port %ld is now open in the firewall.\n", static_cast<long>(portNumber));
    return status;
}

HRESULT XPFirewallHandler::WindowsFirewallPortRemove(LONG portNumber, NET_FW_IP_PROTOCOL protocol) {
    LogBlock log("XPFirewallHandler::WindowsFirewallPortRemove");
    if (!myProfile)
        return E_POINTER;
    ComPtr<INetFwOpenPorts> ports;
    HRESULT status = GloballyOpenPorts(log, myProfile.Get(), ports);
    if (FAILED(status))
        return status;
    return ports->Remove(portNumber, protocol);
}

void XPFirewallHandler::OpenVistaPort(LONG portNumber) {
    LogBlock log("XPFirewallHandler::OpenVistaPort");
    try {
        AddVistaRule(log, portNumber);
    } catch (const std::exception&) {
        log.Write_E("Unhandled error");
    }
}

void XPFirewallHandler::RemoveVistaPort() {
    LogBlock log("XPFirewallHandler::RemoveVistaPort");
    try {
        RemoveVistaRule(log);
    } catch (const std::exception&) {
        log.Write_E("Unhandled error");
    }
}

} // namespace Zorvik::System
