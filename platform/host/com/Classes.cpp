// The classes of the machine and how objects of them are made: by class identifier, by
// program identifier, and through the elevation moniker.

#include "host/com/Apartment.h"
#include "host/com/ComObject.h"
#include "host/com/Guid.h"
#include "host/firewall/FirewallObjects.h"
#include "host/firewall/FirewallStore.h"
#include "winhost/com.h"
#include "winhost/hosted.h"
#include "winhost/text.h"

#include <cstring>

namespace winhost {
namespace {

using host::firewall::Kind;

struct ClassEntry {
    const CLSID* clsid;
    const char* progId;
    bool vistaOnly;  // the Vista firewall's own classes; else both firewalls have it
    bool elevatable; // may be made through the elevation moniker
    HRESULT (*create)(REFIID iid, void** object);
};

// Every class is an in-process server, as the firewall's are.
const ClassEntry kClasses[] = {
    {&CLSID_NetFwMgr, "HNetCfg.FwMgr", false, false, host::firewall::CreateMgr},
    {&CLSID_NetFwOpenPort, "HNetCfg.FWOpenPort", false, false,
     [](REFIID iid, void** object) {
         return host::firewall::CreateOpenPort(host::firewall::OpenPortEntry{}, iid, object);
     }},
    {&CLSID_NetFwPolicy2, "HNetCfg.FwPolicy2", true, true, host::firewall::CreatePolicy2},
    {&CLSID_NetFwRule, "HNetCfg.FWRule", true, false, host::firewall::CreateRule},
};

constexpr const char* kElevationPrefix = "Elevation:Administrator!new:";

// The entry of a class this machine has, or null.
const ClassEntry* FindClass(REFCLSID clsid) {
    Kind kind = host::firewall::MachineKind();
    for (const ClassEntry& c : kClasses) {
        if (!(*c.clsid == clsid))
            continue;
        if (kind == Kind::None || (c.vistaOnly && kind != Kind::Vista))
            return nullptr;
        return &c;
    }
    return nullptr;
}

// Binds "Elevation:Administrator!new:{class}" for a caller in an apartment.
HRESULT BindElevation(LPCWSTR name, BIND_OPTS* bindOptions, REFIID iid, void** object) {
    std::string text = WideToAnsi(std::u16string_view(name, WideLength(name)));
    size_t prefix = std::strlen(kElevationPrefix);
    // Monikers of elevation exist from Vista on.
    if (host::firewall::MachineKind() != Kind::Vista ||
        !AnsiEqualNoCase(std::string_view(text).substr(0, prefix), kElevationPrefix))
        return MK_E_SYNTAX;
    CLSID clsid{};
    if (!host::ParseGuid(std::string_view(text).substr(prefix), &clsid))
        return MK_E_SYNTAX;
    if (!bindOptions || bindOptions->cbStruct < sizeof(BIND_OPTS3) ||
        !(static_cast<BIND_OPTS3*>(bindOptions)->dwClassContext & CLSCTX_LOCAL_SERVER))
        return E_INVALIDARG;
    const ClassEntry* c = FindClass(clsid);
    if (!c)
        return REGDB_E_CLASSNOTREG;
    if (!c->elevatable)
        return CO_E_ELEVATION_DISABLED;
    if (HRESULT fault = host::FaultStatus("com.create", E_OUTOFMEMORY); FAILED(fault))
        return fault;
    // The consent prompt, answered by the machine's setting. The machine cannot raise a
    // process's rights: what the elevated object changes, it changes with the caller's.
    if (!hosted::Config().elevationConsent)
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    return c->create(iid, object);
}

} // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid,
                         LPVOID* object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!host::InApartment())
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    const ClassEntry* c = FindClass(clsid);
    if (!c || !(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (HRESULT fault = host::FaultStatus("com.create", E_OUTOFMEMORY); FAILED(fault))
        return fault;
    return c->create(iid, object);
}

HRESULT CoGetObject(LPCWSTR name, BIND_OPTS* bindOptions, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!host::InApartment())
        return CO_E_NOTINITIALIZED;
    if (!name)
        return E_INVALIDARG;
    return host::NoThrowStatus([&] { return BindElevation(name, bindOptions, iid, object); });
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    return host::NoThrowStatus([&] {
        std::string name = WideToAnsi(std::u16string_view(progId, WideLength(progId)));
        for (const ClassEntry& c : kClasses) {
            if (AnsiEqualNoCase(name, c.progId) && FindClass(*c.clsid)) {
                *clsid = *c.clsid;
                return S_OK;
            }
        }
        return CO_E_CLASSSTRING;
    });
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
    char s[39];
    host::FormatGuid(guid, s);
    int length = static_cast<int>(std::strlen(s));
    if (!text || size < length + 1)
        return 0;
    for (int i = 0; i <= length; ++i)
        text[i] = static_cast<OLECHAR>(s[i]);
    return length + 1;
}

} // namespace winhost
