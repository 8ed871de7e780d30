// NetFwMgr: the XP firewall's manager, the way to its local policy.

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"

namespace winhost::host::firewall {
namespace {

class FwMgr : public ComObject<INetFwMgr, IID_INetFwMgr> {
public:
    HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** localPolicy) override {
        return FirewallCall(
            [&] { return CreatePolicy(IID_INetFwPolicy, reinterpret_cast<void**>(localPolicy)); });
    }
};

} // namespace

HRESULT CreateMgr(REFIID iid, void** object) {
    return MakeObject<FwMgr>(iid, object);
}

} // namespace winhost::host::firewall
