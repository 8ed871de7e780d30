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
            if (!IsRuleName(text))
                return E_INVALIDARG;
            myRule.name = text;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG* protocol) override {
        return FirewallCall([&] { return OutValue(myRule.protocol, protocol); });
    }
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG protocol) override {
        return FirewallCall([&] {
            if (protocol < 0 || (protocol > 255 && protocol != NET_FW_IP_PROTOCOL_ANY))
                return E_INVALIDARG;
            // Ports belong to TCP and UDP; a rule that had some may not leave them.
            if (!HasPorts(protocol) && !myRule.remotePorts.empty())
                return E_INVALIDARG;
            myRule.protocol = protocol;
            return S_OK;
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
            if (!HasPorts(myRule.protocol) || !IsPortList(text))
                return E_INVALIDARG;
            myRule.remotePorts = text == "*" ? "" : text;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* direction) override {
        return FirewallCall([&] { return OutValue(myRule.direction, direction); });
    }
    HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION direction) override {
        return FirewallCall([&] {
            if (direction != NET_FW_RULE_DIR_IN && direction != NET_FW_RULE_DIR_OUT)
                return E_INVALIDARG;
            myRule.direction = direction;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* context) override {
        return FirewallCall([&] { return OutText(myRule.grouping, context); });
    }
    HRESULT STDMETHODCALLTYPE put_Grouping(BSTR context) override {
        return FirewallCall([&] {
            std::string text = InText(context);
            if (text.find('|') != std::string::npos)
                return E_INVALIDARG;
            myRule.grouping = text;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Profiles(LONG* profileTypes) override {
        return FirewallCall([&] { return OutValue(myRule.profiles, profileTypes); });
    }
    HRESULT STDMETHODCALLTYPE put_Profiles(LONG profileTypes) override {
        return FirewallCall([&] {
            constexpr LONG kKnown =
                NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
            if (profileTypes != NET_FW_PROFILE2_ALL &&
                (profileTypes == 0 || (profileTypes & ~kKnown) != 0))
                return E_INVALIDARG;
            myRule.profiles = profileTypes;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* action) override {
        return FirewallCall([&] { return OutValue(myRule.action, action); });
    }
    HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) override {
        return FirewallCall([&] {
            if (action != NET_FW_ACTION_ALLOW && action != NET_FW_ACTION_BLOCK)
                return E_INVALIDARG;
            myRule.action = action;
            return S_OK;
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
