// The current profile of the XP firewall: whether the firewall is on, and the globally
// opened ports. It reads and writes the machine's state at every call.

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"
#include "host/firewall/FirewallStore.h"

namespace winhost::host::firewall {
namespace {

class FwProfile : public ComObject<INetFwProfile, IID_INetFwProfile> {
public:
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) override {
        return FirewallCall([&] {
            if (!enabled)
                return E_POINTER;
            bool on = false;
            HRESULT status = ReadEnabled(&on);
            if (SUCCEEDED(status))
                *enabled = AsVariantBool(on);
            return status;
        });
    }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL enabled) override {
        return FirewallCall([&] { return WriteEnabled(enabled != VARIANT_FALSE); });
    }
    HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts** openPorts) override {
        return FirewallCall([&] {
            return CreateOpenPorts(IID_INetFwOpenPorts, reinterpret_cast<void**>(openPorts));
        });
    }
};

} // namespace

HRESULT CreateProfile(REFIID iid, void** object) {
    return MakeObject<FwProfile>(iid, object);
}

} // namespace winhost::host::firewall
