// The hosted firewall's COM objects, made by the class table (CoCreateInstance) and by
// each other (a policy gives its profile, a profile its ports ...).
#pragma once

#include "host/firewall/FirewallRecords.h"
#include "winhost/firewall.h"

namespace winhost::host::firewall {

HRESULT CreateMgr(REFIID iid, void** object);
HRESULT CreatePolicy(REFIID iid, void** object);
HRESULT CreateProfile(REFIID iid, void** object);
HRESULT CreateOpenPorts(REFIID iid, void** object);
// A new entry (the defaults of OpenPortEntry) or a copy of a listed one.
HRESULT CreateOpenPort(const OpenPortEntry& entry, REFIID iid, void** object);
HRESULT CreatePolicy2(REFIID iid, void** object);
HRESULT CreateRules(REFIID iid, void** object);
HRESULT CreateRule(REFIID iid, void** object);

} // namespace winhost::host::firewall
