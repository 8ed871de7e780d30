// NetFwPolicy2: the Vista firewall's policy. The machine belongs to no domain, so its
// current profile is the private one.

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"

namespace winhost::host::firewall {
namespace {

class FwPolicy2 : public ComObject<INetFwPolicy2, IID_INetFwPolicy2> {
public:
    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* profileTypesBitmask) override {
        return FirewallCall(
            [&] { return OutValue<LONG>(NET_FW_PROFILE2_PRIVATE, profileTypesBitmask); });
    }
    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) override {
        return FirewallCall(
            [&] { return CreateRules(IID_INetFwRules, reinterpret_cast<void**>(rules)); });
    }
};

} // namespace

HRESULT CreatePolicy2(REFIID iid, void** object) {
    return MakeObject<FwPolicy2>(iid, object);
}

} // namespace winhost::host::firewall
