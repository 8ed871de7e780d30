// Threads of the process. A thread ends by returning from its entry; its handle is then
// signalled and keeps the entry's result as the exit code. The platform keeps its own
// bookkeeping of every thread (ids, owned mutexes), so nothing of it runs in a module
// that may be unloaded once the thread has ended.
#pragma once

#include "winhost/handle.h"
#include "winhost/types.h"

namespace winhost {

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Starts a thread running entry(parameter) at once. stackSize 0 takes the default size.
// Returns the thread's handle and, when threadId is given, its id; null with the last
// error when no thread could be made. Threads are not started suspended
// (CREATE_SUSPENDED is ERROR_NOT_SUPPORTED).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE entry, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);

// The calling thread's id, unique among the running threads of the machine.
DWORD GetCurrentThreadId();

// STILL_ACTIVE while the thread runs, then the result of its entry.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Thread-local slots, the platform's way for a module to keep a value per thread: a module
// loaded at run time keeps no thread-local variables of its own (the host would give them
// dynamic storage that outlives the module in every thread). TLS_MINIMUM_AVAILABLE slots
// a process; a new slot reads null in every thread, and so does a freed one.
inline constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

// A free slot, or TLS_OUT_OF_INDEXES with ERROR_NO_MORE_ITEMS when all are taken.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
// The calling thread's value of the slot; sets the last error to ERROR_SUCCESS when the
// slot is allocated (as the platform does), ERROR_INVALID_PARAMETER otherwise.
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

} // namespace winhost
