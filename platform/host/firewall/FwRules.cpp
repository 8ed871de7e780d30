// The Vista firewall's rules: a view of the machine's state, read at every call.

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"
#include "host/firewall/FirewallStore.h"

#include <vector>

namespace winhost::host::firewall {
namespace {

// The rule that a rule object describes, read through its own interface.
HRESULT ReadRule(INetFwRule* source, RuleEntry* rule) {
    BSTR name = nullptr, remotePorts = nullptr, grouping = nullptr;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    HRESULT status = source->get_Name(&name);
    if (SUCCEEDED(status))
        status = source->get_Protocol(&rule->protocol);
    if (SUCCEEDED(status))
        status = source->get_RemotePorts(&remotePorts);
    if (SUCCEEDED(status))
        status = source->get_Direction(&rule->direction);
    if (SUCCEEDED(status))
        status = source->get_Grouping(&grouping);
    if (SUCCEEDED(status))
        status = source->get_Profiles(&rule->profiles);
    if (SUCCEEDED(status))
        status = source->get_Action(&rule->action);
    if (SUCCEEDED(status))
        status = source->get_Enabled(&enabled);
    if (SUCCEEDED(status)) {
        rule->name = InText(name);
        rule->remotePorts = InText(remotePorts);
        rule->grouping = InText(grouping);
        rule->enabled = enabled != VARIANT_FALSE;
    }
    SysFreeString(name);
    SysFreeString(remotePorts);
    SysFreeString(grouping);
    return status;
}

class FwRules : public ComObject<INetFwRules, IID_INetFwRules> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        return FirewallCall([&] {
            if (!count)
                return E_POINTER;
            std::vector<RuleEntry> rules;
            HRESULT status = ReadRules(&rules);
            if (SUCCEEDED(status))
                *count = static_cast<LONG>(rules.size());
            return status;
        });
    }
    HRESULT STDMETHODCALLTYPE Add(INetFwRule* source) override {
        return FirewallCall([&] {
            if (!source)
                return E_POINTER;
            RuleEntry rule;
            if (HRESULT status = ReadRule(source, &rule); FAILED(status))
                return status;
            if (!IsRuleName(rule.name))
                return E_INVALIDARG;
            return AddRule(rule);
        });
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR name) override {
        return FirewallCall([&] {
            std::string text = InText(name);
            if (text.empty())
                return E_INVALIDARG;
            return DeleteFirstRule(text);
        });
    }
};

} // namespace

HRESULT CreateRules(REFIID iid, void** object) {
    return MakeObject<FwRules>(iid, object);
}

} // namespace winhost::host::firewall
