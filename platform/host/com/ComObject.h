// The frame of the hosted COM objects: reference counting, the interface query, and the
// creation that hands an object to its first reference.
#pragma once

#include "winhost/com.h"
#include "winhost/faults.h"

#include <atomic>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace winhost::host {

// An object with one interface (besides IUnknown). It lives while references to it do.
template <class Interface, const IID& kIid> class ComObject : public Interface {
public:
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == kIid) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++myReferences; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --myReferences;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> myReferences{0};
};

// Makes an object and gives out the interface asked for; the reference it gives is the
// object's owner. A failed allocation is E_OUTOFMEMORY.
template <class T, class... Args> HRESULT MakeObject(REFIID iid, void** object, Args&&... args) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    try {
        auto owner = std::make_unique<T>(std::forward<Args>(args)...);
        HRESULT status = owner->QueryInterface(iid, object);
        if (SUCCEEDED(status))
            owner.release(); // held by the reference just given out
        return status;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Runs the body of a COM function or method: a failed allocation is E_OUTOFMEMORY, as the
// platform's calls never throw.
template <class F> HRESULT NoThrowStatus(F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The status of a fault point that fails this call, or S_OK. An armed error with the
// high bit set is the HRESULT itself, any other a Win32 error; none: the natural one.
inline HRESULT FaultStatus(std::string_view point, HRESULT natural) {
    DWORD error = 0;
    if (!faults::Hit(point, &error))
        return S_OK;
    if (error == 0)
        return natural;
    return (error & 0x80000000u) ? static_cast<HRESULT>(error) : HRESULT_FROM_WIN32(error);
}

} // namespace winhost::host
