// Synchronisation: critical sections, mutexes, events and the waits on every waitable
// object (mutexes, events, threads, processes). Every timed wait runs on the machine's
// time scale (winhost/clock.h); a waiting thread sleeps until an object it waits for
// changes, and wakes at once when it does.
#pragma once

#include "winhost/handle.h"
#include "winhost/types.h"

namespace winhost {

// A recursive lock within one process; the thread that holds it may enter it again and
// must leave it as often. The record is the platform's own: callers only pass its address.
struct CRITICAL_SECTION {
    alignas(16) BYTE HostLock[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
// TRUE when the section was free or already the caller's; never waits.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Results of the waits. WAIT_TIMEOUT is in winhost/errors.h.
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Mutexes and events. Without a name (null or empty) an object belongs to the process.
// With one it is machine-wide: every process of the machine that names it gets the same
// object, which lives while any process holds a handle to it (a process that dies lets go
// of its handles). A name may begin with "Global\" or "Local\": this machine has one
// namespace. Creating an object that exists already gives a handle onto it with
// ERROR_ALREADY_EXISTS as the last error (the creation's other arguments are then
// ignored); a name taken by an object of another kind gives ERROR_INVALID_HANDLE.
//
// The security descriptor of a named object's attributes decides who may open it: one
// without an access list (or with a null one) lets every user; one with an access list
// that grants nobody but the system and the administrators lets the administrators
// alone; no descriptor lets the creator and the administrators. Others get
// ERROR_ACCESS_DENIED. The security attributes of an unnamed object are not used.
//
// A mutex is owned by one thread at a time, recursively; a thread that ends while it owns
// one leaves it abandoned: the next wait that takes it returns WAIT_ABANDONED (it owns the
// mutex then, as with WAIT_OBJECT_0).
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// Releases one level of the caller's ownership; ERROR_NOT_OWNER for any other thread.
BOOL ReleaseMutex(HANDLE mutex);

// Open an existing named object; ERROR_FILE_NOT_FOUND when there is none. The access
// asked for is not kept: a handle allows everything its object's protection allows.
HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x00000002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// A manual-reset event stays signalled until ResetEvent; an auto-reset event lets one
// wait through and is clear again.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0, WAIT_ABANDONED (a mutex), WAIT_TIMEOUT, or WAIT_FAILED with the reason as
// the last error. INFINITE waits without limit.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Waits for any (waitAll FALSE) or all (TRUE) of up to MAXIMUM_WAIT_OBJECTS objects.
// Any: WAIT_OBJECT_0 + i (or WAIT_ABANDONED_0 + i) for the lowest ready index i, which alone
// is taken. All: the objects are taken together in one step, never one after another, and
// the result is WAIT_OBJECT_0, or WAIT_ABANDONED_0 + i when the mutex at i was abandoned.
// The same object twice in a wait for all is ERROR_INVALID_PARAMETER. Objects of the
// process and machine-wide named objects cannot be mixed in one wait of several objects
// (ERROR_NOT_SUPPORTED).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

} // namespace winhost
