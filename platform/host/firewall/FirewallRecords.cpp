#include "host/firewall/FirewallRecords.h"

#include "winhost/text.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace winhost::host::firewall {
namespace {

const char* ProtocolName(LONG protocol) {
    return protocol == NET_FW_IP_PROTOCOL_UDP ? "UDP" : "TCP";
}

// A decimal number of 1 to 65535 and nothing else.
bool ParsePort(const std::string& text, LONG* port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<LONG>(value);
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

struct ProfileName {
    LONG bit;
    const char* name;
};
constexpr ProfileName kProfiles[] = {
    {NET_FW_PROFILE2_DOMAIN, "Domain"},
    {NET_FW_PROFILE2_PRIVATE, "Private"},
    {NET_FW_PROFILE2_PUBLIC, "Public"},
};

// "Port=a|Port=b" for a port list "a,b"; nothing for every port.
std::string PortFields(const char* field, const std::string& list) {
    std::string out;
    if (list.empty() || list == "*")
        return out;
    for (const std::string& piece : Split(list, ','))
        out += std::string(field) + "=" + piece + "|";
    return out;
}

void AppendPort(std::string* list, const std::string& piece) {
    *list += (list->empty() ? "" : ",") + piece;
}

} // namespace

std::string OpenPortValueName(LONG port, NET_FW_IP_PROTOCOL protocol) {
    return std::to_string(port) + ":" + ProtocolName(protocol);
}

std::string OpenPortText(const OpenPortEntry& e) {
    return OpenPortValueName(e.port, e.protocol) + ":" + e.scope + ":" +
           (e.enabled ? "Enabled" : "Disabled") + ":" + e.name;
}

bool ParseOpenPort(const std::string& text, OpenPortEntry* entry) {
    // Port, protocol, scope and state; the name is the rest and may hold ":".
    size_t cuts[4];
    size_t from = 0;
    for (size_t& cut : cuts) {
        cut = text.find(':', from);
        if (cut == std::string::npos)
            return false;
        from = cut + 1;
    }
    OpenPortEntry e;
    std::string protocol = text.substr(cuts[0] + 1, cuts[1] - cuts[0] - 1);
    std::string state = text.substr(cuts[2] + 1, cuts[3] - cuts[2] - 1);
    if (!ParsePort(text.substr(0, cuts[0]), &e.port))
        return false;
    if (AnsiEqualNoCase(protocol, "UDP"))
        e.protocol = NET_FW_IP_PROTOCOL_UDP;
    else if (AnsiEqualNoCase(protocol, "TCP"))
        e.protocol = NET_FW_IP_PROTOCOL_TCP;
    else
        return false;
    e.scope = text.substr(cuts[1] + 1, cuts[2] - cuts[1] - 1);
    if (AnsiEqualNoCase(state, "Enabled"))
        e.enabled = true;
    else if (AnsiEqualNoCase(state, "Disabled"))
        e.enabled = false;
    else
        return false;
    e.name = text.substr(cuts[3] + 1);
    *entry = e;
    return true;
}

std::string RuleText(const RuleEntry& r) {
    std::string text = "v2.10|";
    text += std::string("Action=") + (r.action == NET_FW_ACTION_ALLOW ? "Allow" : "Block") + "|";
    text += std::string("Active=") + (r.enabled ? "TRUE" : "FALSE") + "|";
    text += std::string("Dir=") + (r.direction == NET_FW_RULE_DIR_OUT ? "Out" : "In") + "|";
    if (r.protocol != NET_FW_IP_PROTOCOL_ANY)
        text += "Protocol=" + std::to_string(r.protocol) + "|";
    if (r.profiles != NET_FW_PROFILE2_ALL)
        for (const ProfileName& p : kProfiles)
            if (r.profiles & p.bit)
                text += std::string("Profile=") + p.name + "|";
    text += PortFields("LPort", r.localPorts);
    text += PortFields("RPort", r.remotePorts);
    text += "Name=" + r.name + "|";
    if (!r.grouping.empty())
        text += "EmbedCtxt=" + r.grouping + "|";
    return text;
}

bool ParseRule(const std::string& text, RuleEntry* rule) {
    std::vector<std::string> fields = Split(text, '|');
    if (fields.empty() || fields[0].rfind("v2.", 0) != 0)
        return false;
    RuleEntry r;
    r.id = rule->id;
    LONG profiles = 0;
    for (size_t i = 1; i < fields.size(); ++i) {
        size_t eq = fields[i].find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = fields[i].substr(0, eq), value = fields[i].substr(eq + 1);
        if (key == "Action")
            r.action = AnsiEqualNoCase(value, "Allow") ? NET_FW_ACTION_ALLOW : NET_FW_ACTION_BLOCK;
        else if (key == "Active")
            r.enabled = AnsiEqualNoCase(value, "TRUE");
        else if (key == "Dir")
            r.direction = AnsiEqualNoCase(value, "Out") ? NET_FW_RULE_DIR_OUT : NET_FW_RULE_DIR_IN;
        else if (key == "Protocol")
            r.protocol = static_cast<LONG>(std::strtol(value.c_str(), nullptr, 10));
        else if (key == "Profile") {
            for (const ProfileName& p : kProfiles)
                if (AnsiEqualNoCase(value, p.name))
                    profiles |= p.bit;
        } else if (key == "LPort")
            AppendPort(&r.localPorts, value);
        else if (key == "RPort")
            AppendPort(&r.remotePorts, value);
        else if (key == "Name")
            r.name = value;
        else if (key == "EmbedCtxt")
            r.grouping = value;
    }
    r.profiles = profiles ? profiles : NET_FW_PROFILE2_ALL;
    *rule = r;
    return true;
}

bool IsPortList(const std::string& text) {
    if (text == "*")
        return true;
    if (text.empty())
        return false;
    for (const std::string& piece : Split(text + ",", ',')) {
        size_t dash = piece.find('-');
        LONG low = 0, high = 0;
        if (dash == std::string::npos) {
            if (!ParsePort(piece, &low))
                return false;
        } else if (!ParsePort(piece.substr(0, dash), &low) ||
                   !ParsePort(piece.substr(dash + 1), &high) || high < low) {
            return false;
        }
    }
    return text.back() != ',';
}

bool IsRuleName(const std::string& name) {
    return !name.empty() && name.find('|') == std::string::npos && !AnsiEqualNoCase(name, "all");
}

} // namespace winhost::host::firewall
