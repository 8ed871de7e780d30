// The globally opened ports of the current profile: a view of the machine's state, read
// at every call.

#include "host/firewall/FirewallCall.h"
#include "host/firewall/FirewallObjects.h"
#include "host/firewall/FirewallStore.h"

#include <vector>

namespace winhost::host::firewall {
namespace {

bool IsPortProtocol(NET_FW_IP_PROTOCOL p) {
    return p == NET_FW_IP_PROTOCOL_TCP || p == NET_FW_IP_PROTOCOL_UDP;
}

// The entry that an opened-port object describes, read through its own interface, so
// that any implementation of it can be added.
HRESULT ReadEntry(INetFwOpenPort* port, OpenPortEntry* entry) {
    BSTR name = nullptr;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    HRESULT status = port->get_Port(&entry->port);
    if (SUCCEEDED(status))
        status = port->get_Protocol(&entry->protocol);
    if (SUCCEEDED(status))
        status = port->get_Enabled(&enabled);
    if (SUCCEEDED(status))
        status = port->get_Name(&name);
    if (SUCCEEDED(status)) {
        entry->name = InText(name);
        entry->enabled = enabled != VARIANT_FALSE;
    }
    SysFreeString(name);
    return status;
}

class FwOpenPorts : public ComObject<INetFwOpenPorts, IID_INetFwOpenPorts> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        return FirewallCall([&] {
            if (!count)
                return E_POINTER;
            std::vector<OpenPortEntry> ports;
            HRESULT status = ReadOpenPorts(&ports);
            if (SUCCEEDED(status))
                *count = static_cast<LONG>(ports.size());
            return status;
        });
    }
    HRESULT STDMETHODCALLTYPE Add(INetFwOpenPort* port) override {
        return FirewallCall([&] {
            if (!port)
                return E_POINTER;
            OpenPortEntry entry;
            if (HRESULT status = ReadEntry(port, &entry); FAILED(status))
                return status;
            if (entry.port < 1 || entry.port > 65535 || !IsPortProtocol(entry.protocol) ||
                entry.name.empty())
                return E_INVALIDARG;
            return WriteOpenPort(entry);
        });
    }
    HRESULT STDMETHODCALLTYPE Remove(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol) override {
        return FirewallCall([&] {
            if (portNumber < 1 || portNumber > 65535 || !IsPortProtocol(ipProtocol))
                return E_INVALIDARG;
            return DeleteOpenPort(portNumber, ipProtocol);
        });
    }
    HRESULT STDMETHODCALLTYPE Item(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol,
                                   INetFwOpenPort** openPort) override {
        return FirewallCall([&] {
            if (!openPort)
                return E_POINTER;
            *openPort = nullptr;
            std::vector<OpenPortEntry> ports;
            if (HRESULT status = ReadOpenPorts(&ports); FAILED(status))
                return status;
            for (const OpenPortEntry& entry : ports)
                if (entry.port == portNumber && entry.protocol == ipProtocol)
                    return CreateOpenPort(entry, IID_INetFwOpenPort,
                                          reinterpret_cast<void**>(openPort));
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        });
    }
};

} // namespace

HRESULT CreateOpenPorts(REFIID iid, void** object) {
    return MakeObject<FwOpenPorts>(iid, object);
}

} // namespace winhost::host::firewall
