// NetFwOpenPort: one entry of the globally opened ports, held by the object alone until
// a collection's Add keeps it.

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"

namespace winhost::host::firewall {
namespace {

class FwOpenPort : public ComObject<INetFwOpenPort, IID_INetFwOpenPort> {
public:
    explicit FwOpenPort(const OpenPortEntry& entry) : myEntry(entry) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        return FirewallCall([&] { return OutText(myEntry.name, name); });
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
        return FirewallCall([&] {
            std::string text = InText(name);
            if (text.empty())
                return E_INVALIDARG;
            myEntry.name = text;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Port(LONG* portNumber) override {
        return FirewallCall([&] { return OutValue(myEntry.port, portNumber); });
    }
    HRESULT STDMETHODCALLTYPE put_Port(LONG portNumber) override {
        return FirewallCall([&] {
            if (portNumber < 1 || portNumber > 65535)
                return E_INVALIDARG;
            myEntry.port = portNumber;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Protocol(NET_FW_IP_PROTOCOL* ipProtocol) override {
        return FirewallCall([&] { return OutValue(myEntry.protocol, ipProtocol); });
    }
    HRESULT STDMETHODCALLTYPE put_Protocol(NET_FW_IP_PROTOCOL ipProtocol) override {
        return FirewallCall([&] {
            if (ipProtocol != NET_FW_IP_PROTOCOL_TCP && ipProtocol != NET_FW_IP_PROTOCOL_UDP)
                return E_INVALIDARG;
            myEntry.protocol = ipProtocol;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override {
        return FirewallCall([&] { return OutValue(AsVariantBool(myEntry.enabled), enabled); });
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override {
        return FirewallCall([&] {
            myEntry.enabled = enabled != VARIANT_FALSE;
            return S_OK;
        });
    }

private:
    OpenPortEntry myEntry;
};

} // namespace

HRESULT CreateOpenPort(const OpenPortEntry& entry, REFIID iid, void** object) {
    return MakeObject<FwOpenPort>(iid, object, entry);
}

} // namespace winhost::host::firewall
