// NetFwRule ("HNetCfg.FwRule"): a rule held by the object alone until the rules' Add
// keeps it. Each property is checked as it is set, as the platform's rule does.

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"

namespace winhost::host::firewall {
namespace {

bool HasPorts(LONG protocol) {
    return protocol == NET_FW_IP_PROTOCOL_TCP || protocol == NET_FW_IP_PROTOCOL_UDP;
}

class FwRule : public ComObject<INetFwRule, IID_INetFwRule> {
public:
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        return FirewallCall([&] { return OutText(myRule.name, name); });
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
        return FirewallCall([&] {
            std::string text = InText(name);
            return PutValue(text, IsRuleName(text), &myRule.name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG* protocol) override {
        return FirewallCall([&] { return OutValue(myRule.protocol, protocol); });
    }
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG protocol) override {
        return FirewallCall([&] {
            bool known = protocol >= 0 && (protocol <= 255 || protocol == NET_FW_IP_PROTOCOL_ANY);
            // Ports belong to TCP and UDP; a rule that had some may not leave them.
            bool keepsPorts = HasPorts(protocol) || myRule.remotePorts.empty();
            return PutValue(protocol, known && keepsPorts, &myRule.protocol);
        });
    }
    HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR* portNumbers) override {
        return FirewallCall([&] {
            return OutText(myRule.remotePorts.empty() ? "*" : myRule.remotePorts, portNumbers);
        });
    }
    HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR portNumbers) override {
        return FirewallCall([&] {
            std::string text = InText(portNumbers);
            return PutValue(text == "*" ? "" : text, HasPorts(myRule.protocol) && IsPortList(text),
                            &myRule.remotePorts);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* direction) override {
        return FirewallCall([&] { return OutValue(myRule.direction, direction); });
    }
    HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION direction) override {
        return FirewallCall([&] {
            bool known = direction == NET_FW_RULE_DIR_IN || direction == NET_FW_RULE_DIR_OUT;
            return PutValue(direction, known, &myRule.direction);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* context) override {
        return FirewallCall([&] { return OutText(myRule.grouping, context); });
    }
    HRESULT STDMETHODCALLTYPE put_Grouping(BSTR context) override {
        return FirewallCall([&] {
            std::string text = InText(context);
            return PutValue(text, text.find('|') == std::string::npos, &myRule.grouping);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Profiles(LONG* profileTypes) override {
        return FirewallCall([&] { return OutValue(myRule.profiles, profileTypes); });
    }
    HRESULT STDMETHODCALLTYPE put_Profiles(LONG profileTypes) override {
        return FirewallCall([&] {
            constexpr LONG kKnown =
                NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
            bool known = profileTypes == NET_FW_PROFILE2_ALL ||
                         (profileTypes != 0 && (profileTypes & ~kKnown) == 0);
            return PutValue(profileTypes, known, &myRule.profiles);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* action) override {
        return FirewallCall([&] { return OutValue(myRule.action, action); });
    }
    HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) override {
        return FirewallCall([&] {
            bool known = action == NET_FW_ACTION_ALLOW || action == NET_FW_ACTION_BLOCK;
            return PutValue(action, known, &myRule.action);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override {
        return FirewallCall([&] { return OutValue(AsVariantBool(myRule.enabled), enabled); });
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override {
        return FirewallCall([&] {
            myRule.enabled = enabled != VARIANT_FALSE;
            return S_OK;
        });
    }

private:
    RuleEntry myRule;
};

} // namespace

HRESULT CreateRule(REFIID iid, void** object) {
    return MakeObject<FwRule>(iid, object);
}

} // namespace winhost::host::firewall
