// The local policy of the XP firewall: the way to the current profile, which is the
// standard profile (the machine belongs to no domain).

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"

namespace winhost::host::firewall {
namespace {

class FwPolicy : public ComObject<INetFwPolicy, IID_INetFwPolicy> {
public:
    HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) override {
        return FirewallCall(
            [&] { return CreateProfile(IID_INetFwProfile, reinterpret_cast<void**>(profile)); });
    }
};

} // namespace

HRESULT CreatePolicy(REFIID iid, void** object) {
    return MakeObject<FwPolicy>(iid, object);
}

} // namespace winhost::host::firewall
