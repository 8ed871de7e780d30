// The firewall's records and the text forms in which the platform keeps them in the
// registry. Texts are 8-bit, in the machine's code page.
#pragma once

#include "winhost/firewall.h"

#include <string>

namespace winhost::host::firewall {

// An entry of the XP firewall's globally opened ports, kept as the value
// "10260:UDP" = "10260:UDP:*:Enabled:VELK LUMO Port".
struct OpenPortEntry {
    LONG port = 0;
    NET_FW_IP_PROTOCOL protocol = NET_FW_IP_PROTOCOL_TCP;
    std::string scope = "*";
    bool enabled = true;
    std::string name;
};

std::string OpenPortValueName(LONG port, NET_FW_IP_PROTOCOL protocol);
std::string OpenPortText(const OpenPortEntry& entry);
// False for a text not of that form (a port outside 1 to 65535, a protocol but TCP or
// UDP, a state but Enabled or Disabled).
bool ParseOpenPort(const std::string& text, OpenPortEntry* entry);

// A rule of the Vista firewall, kept as one value of the rules key whose name is the
// rule's identifier and whose text is
// "v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=17|RPort=10260|Name=...|EmbedCtxt=...|".
struct RuleEntry {
    std::string id;
    std::string storedText; // the text as read from the registry; empty for a new rule
    std::string name;
    LONG protocol = NET_FW_IP_PROTOCOL_ANY;
    std::string localPorts; // "" or "*": every port; else numbers and ranges, with ","
    std::string remotePorts;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
    std::string grouping;
    LONG profiles = NET_FW_PROFILE2_ALL;
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    bool enabled = false;
};

std::string RuleText(const RuleEntry& rule);
// Reads the fields this firewall knows and skips the others (rule->id is kept: it is the
// value's name, not part of the text); false for a text that does not begin with "v2.".
bool ParseRule(const std::string& text, RuleEntry* rule);

// Whether a port list is "*" or numbers 1 to 65535 and ranges "a-b", separated by ",".
bool IsPortList(const std::string& text);
// Whether a rule name can be kept: not empty, no "|", not "all".
bool IsRuleName(const std::string& name);

} // namespace winhost::host::firewall
