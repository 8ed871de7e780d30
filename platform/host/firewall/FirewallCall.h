// The frame of every method of the hosted firewall's objects.
#pragma once

#include "host/com/ComObject.h"
#include "host/com/ErrorInfo.h"
#include "winhost/text.h"

#include <string>
#include <utility>

namespace winhost::host::firewall {

// How deep this thread is in calls of the firewall's objects: an object that calls
// another (a collection reading the entry it is given) makes an inner call.
inline thread_local int theCallDepth = 0;

// For a caller's call (not an inner one): drops the error information of an earlier call
// and passes the fault point "firewall.call". Always: turns a failed allocation into
// E_OUTOFMEMORY.
template <class F> HRESULT FirewallCall(F body) {
    if (theCallDepth == 0) {
        ClearErrorInfo();
        if (HRESULT fault = FaultStatus("firewall.call", E_FAIL); FAILED(fault))
            return fault;
    }
    struct Depth {
        Depth() { ++theCallDepth; }
        ~Depth() { --theCallDepth; }
    } depth;
    return NoThrowStatus(body);
}

// A BSTR of an 8-bit text, for a property's getter.
inline HRESULT OutText(const std::string& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    std::u16string wide = AnsiToWide(text);
    *out = SysAllocString(wide.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The 8-bit text of a BSTR argument (null is the empty text).
inline std::string InText(BSTR text) {
    return text ? WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// A property's value for its getter.
template <class T> HRESULT OutValue(T value, T* out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// A property's new value for its setter: kept when it is valid, else E_INVALIDARG and the
// property stays as it was.
template <class T, class V> HRESULT PutValue(V&& value, bool valid, T* property) {
    if (!valid)
        return E_INVALIDARG;
    *property = std::forward<V>(value);
    return S_OK;
}

inline VARIANT_BOOL AsVariantBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace winhost::host::firewall
