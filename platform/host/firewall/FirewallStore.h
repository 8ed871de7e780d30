// The firewall's state, kept in the registry where the platform keeps it:
//   HKLM\SYSTEM\CurrentControlSet\Services\SharedAccess\Parameters\FirewallPolicy
//     StandardProfile            "EnableFirewall" (REG_DWORD; missing: on)
//     StandardProfile\GloballyOpenPorts\List   the XP firewall's opened ports
//     FirewallRules              the Vista firewall's rules
// The Vista firewall serves the XP interfaces from its rules: an opened port is an
// inbound rule that allows one local port of TCP or UDP.
// Reads are everyone's; writes need an administrator (E_ACCESSDENIED, with a description
// for GetErrorInfo). Registry failures come back as HRESULTs of their error.
#pragma once

#include "host/firewall/FirewallRecords.h"

#include <vector>

namespace winhost::host::firewall {

enum class Kind {
    None,  // NT 4, 2000, XP before SP2, Server 2003 before SP1, the 95 family
    Xp,    // XP SP2, Server 2003 SP1
    Vista, // Vista and later
};
Kind MachineKind();

HRESULT ReadEnabled(bool* on);
HRESULT WriteEnabled(bool on);

HRESULT ReadOpenPorts(std::vector<OpenPortEntry>* ports);
// Replaces the entry of the same port and protocol, or adds one.
HRESULT WriteOpenPort(const OpenPortEntry& entry);
// S_OK also when there is no such entry.
HRESULT DeleteOpenPort(LONG port, NET_FW_IP_PROTOCOL protocol);

// The rules in the order the registry keeps them; values that are no rule are skipped.
HRESULT ReadRules(std::vector<RuleEntry>* rules);
// Keeps the rule under a new identifier ("{GUID}").
HRESULT AddRule(const RuleEntry& rule);
// Removes the first rule of that name (compared without regard to case); S_OK also when
// there is none.
HRESULT DeleteFirstRule(const std::string& name);

} // namespace winhost::host::firewall
