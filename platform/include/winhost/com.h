// The part of COM that the system's classes use: class and interface identifiers,
// IUnknown's reference counting, BSTR texts, the apartment of a thread, creating an
// object by its class identifier or program identifier, and binding the elevation
// moniker. Statuses are the platform's HRESULTs (winhost/errors.h).
//
// A build for the real system takes the platform's own definitions of these types and
// interfaces; the ones here carry the same names and signatures for the members the
// system calls, so that its code compiles against either.
#pragma once

#include "winhost/errors.h"
#include "winhost/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
inline constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCLSID = CLSID*;

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A counted wide text: its byte count sits in the 4 bytes before the first character,
// and a zero follows the last. A null BSTR stands for the empty text.
using BSTR = OLECHAR*;

using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

using LCID = DWORD;

#define STDMETHODCALLTYPE

// The base of every interface. Objects are destroyed by their last Release, never by
// delete through an interface pointer.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

// What a failed call left to say about its failure (GetErrorInfo).
struct IErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;

protected:
    ~IErrorInfo() = default;
};

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// The apartment of CoInitializeEx.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Where an object may run.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

struct COSERVERINFO;

// Bind options of a moniker; the elevation moniker needs the third form, whose class
// context names the local server and whose window parents the consent prompt.
struct BIND_OPTS {
    DWORD cbStruct;
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
};
struct BIND_OPTS2 : BIND_OPTS {
    DWORD dwTrackFlags;
    DWORD dwClassContext;
    LCID locale;
    COSERVERINFO* pServerInfo;
};
struct BIND_OPTS3 : BIND_OPTS2 {
    HWND hwnd;
};

namespace winhost {

// Enters the calling thread into an apartment: S_OK the first time, S_FALSE for every
// further call of the same kind (each to be balanced by CoUninitialize), and
// RPC_E_CHANGED_MODE, counting nothing, when the thread is in the other kind already.
// Fault point "com.init" (natural error E_OUTOFMEMORY).
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Leaves the apartment once; the last call ends it. Without an apartment: nothing.
void CoUninitialize();

// Creates an object of a class in one of the contexts given and asks it for an
// interface. CO_E_NOTINITIALIZED outside an apartment, REGDB_E_CLASSNOTREG for a class
// that this system does not have (or not in those contexts), CLASS_E_NOAGGREGATION with
// an outer object, E_NOINTERFACE for an interface the object lacks.
// Fault point "com.create" (natural error E_OUTOFMEMORY).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid,
                         LPVOID* object);

// Binds a moniker given by its display name. The system knows the elevation moniker
// "Elevation:Administrator!new:{class identifier}" (Vista and later; MK_E_SYNTAX before
// and for any other name): bind options of the third form with the local server in their
// class context are needed (E_INVALIDARG otherwise), the class must allow elevation
// (CO_E_ELEVATION_DISABLED), and the user is asked for consent; a refused prompt fails
// with ERROR_CANCELLED as an HRESULT. Fault point "com.create".
HRESULT CoGetObject(LPCWSTR name, BIND_OPTS* bindOptions, REFIID iid, void** object);

// The class identifier of a program identifier ("HNetCfg.FwRule"), without regard to
// case; CO_E_CLASSSTRING when this system has no such class.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

// A GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the characters written with the
// zero (39), or 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size);

// BSTR texts. SysAllocString of a null text is null; null also when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// Takes the error information that the last failed call of this thread left (S_OK), or
// answers S_FALSE with null when there is none. Taking it clears it.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

} // namespace winhost
