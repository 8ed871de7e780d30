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
            return PutValue(text, !text.empty(), &myEntry.name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Port(LONG* portNumber) override {
        return FirewallCall([&] { return OutValue(myEntry.port, portNumber); });
    }
    HRESULT STDMETHODCALLTYPE put_Port(LONG portNumber) override {
        return FirewallCall([&] {
            return PutValue(portNumber, portNumber >= 1 && portNumber <= 65535, &myEntry.port);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Protocol(NET_FW_IP_PROTOCOL* ipProtocol) override {
        return FirewallCall([&] { return OutValue(myEntry.protocol, ipProtocol); });
    }
    HRESULT STDMETHODCALLTYPE put_Protocol(NET_FW_IP_PROTOCOL ipProtocol) override {
        return FirewallCall([&] {
            bool known =
                ipProtocol == NET_FW_IP_PROTOCOL_TCP || ipProtocol == NET_FW_IP_PROTOCOL_UDP;
            return PutValue(ipProtocol, known, &myEntry.protocol);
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
