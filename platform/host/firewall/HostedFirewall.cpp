// The firewall's state for the machine's tools and tests.

#include "host/firewall/FirewallStore.h"
#include "winhost/hosted.h"
#include "winhost/text.h"

#include <cstdio>
#include <new>

namespace winhost::hosted {
namespace {

std::string StatusText(HRESULT status) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    std::string message(SystemMessage(static_cast<DWORD>(status)));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return std::string(text) + (message.empty() ? "" : " (" + message + ")");
}

} // namespace

bool ReadFirewall(FirewallState* state, std::string* error) {
    using namespace host::firewall;
    FirewallState s;
    Kind kind = MachineKind();
    s.kind = kind == Kind::Xp      ? FirewallKind::Xp
             : kind == Kind::Vista ? FirewallKind::Vista
                                   : FirewallKind::None;
    if (kind == Kind::None) {
        *state = s;
        return true;
    }
    std::vector<OpenPortEntry> ports;
    std::vector<RuleEntry> rules;
    HRESULT status = ReadEnabled(&s.on);
    if (SUCCEEDED(status))
        status = ReadOpenPorts(&ports);
    if (SUCCEEDED(status) && kind == Kind::Vista)
        status = ReadRules(&rules);
    if (FAILED(status)) {
        if (error)
            *error = "cannot read the firewall's state: " + StatusText(status);
        return false;
    }
    for (const OpenPortEntry& p : ports)
        s.openPorts.push_back({p.port, p.protocol == NET_FW_IP_PROTOCOL_UDP ? "UDP" : "TCP",
                               AnsiToUtf8(p.scope), p.enabled, AnsiToUtf8(p.name)});
    for (const RuleEntry& r : rules)
        s.rules.push_back(
            {AnsiToUtf8(r.id), AnsiToUtf8(r.storedText), AnsiToUtf8(r.name), r.enabled});
    *state = s;
    return true;
}

} // namespace winhost::hosted
