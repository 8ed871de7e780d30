// Handles of kernel objects. Every object of the kernel (mutexes, events, threads,
// processes; files and mappings where those services offer them) is reached through a
// HANDLE of the process's handle table and let go with CloseHandle. A handle that is not
// open in the table (closed, never made, or of another kind than the call needs) gives
// ERROR_INVALID_HANDLE.
#pragma once

#include "winhost/types.h"

namespace winhost {

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

// Closes a handle; the object lives on while another handle (or a running wait, or the
// thread that owns a mutex) still holds it.
BOOL CloseHandle(HANDLE object);

// A second handle onto the same object. Both process handles must be the current
// process's pseudo handle (GetCurrentProcess in winhost/process.h): handles are not passed
// between processes. DUPLICATE_CLOSE_SOURCE closes the source handle in any case.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

} // namespace winhost
