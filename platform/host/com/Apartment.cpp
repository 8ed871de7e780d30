// CoInitializeEx and CoUninitialize: each thread counts its entries into one apartment
// kind, as the platform does.

#include "host/com/Apartment.h"

#include "host/com/ComObject.h"
#include "winhost/com.h"

namespace winhost {
namespace {

struct ThreadApartment {
    unsigned entries = 0;
    bool multithreaded = false;
};

// Trivially destructible: nothing runs at thread exit.
thread_local ThreadApartment theApartment;

} // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved)
        return E_INVALIDARG;
    if (HRESULT fault = host::FaultStatus("com.init", E_OUTOFMEMORY); FAILED(fault))
        return fault;
    bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
    ThreadApartment& a = theApartment;
    if (a.entries > 0 && a.multithreaded != multithreaded)
        return RPC_E_CHANGED_MODE;
    a.multithreaded = multithreaded;
    return a.entries++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (theApartment.entries > 0)
        --theApartment.entries;
}

} // namespace winhost

namespace winhost::host {

bool InApartment() {
    return theApartment.entries > 0;
}

} // namespace winhost::host
