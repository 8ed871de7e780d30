// Modules (the platform's dynamic-link libraries): loading, export lookup, file names.
// A module is loaded with its own symbols (two copies under different file names never
// bind to each other) and is really unloaded when its last reference is freed, so a new
// file may then be loaded under the same name.
#pragma once

#include "winhost/types.h"

namespace winhost {

using FARPROC = void (*)();

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Loads a module by path (a Windows path, short names allowed) or by bare file name
// (searched in the program's folder, the system directory, the Windows directory and
// the current folder; ".DLL" is added to a name without an extension). Loading a module
// that is loaded already counts one more reference. Failures: ERROR_MOD_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT (not a module), ERROR_PROC_NOT_FOUND (a symbol it needs is
// missing), ERROR_DLL_INIT_FAILED (its initialisation failed).
HMODULE LoadLibraryA(LPCSTR fileName);

// Drops one reference; the last one unloads the module.
BOOL FreeLibrary(HMODULE module);

// An exported function (or variable) of a module; null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// The Windows path of a loaded module (null: the program): modules from the machine's
// drive as C:\..., any other as Z:\.... Returns the length copied; a path that does not
// fit is cut to size - 1 characters with ERROR_INSUFFICIENT_BUFFER, returning size.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// The module of the program (null name) or a loaded module by name or path; no new
// reference. Null with ERROR_MOD_NOT_FOUND when it is not loaded.
HMODULE GetModuleHandleA(LPCSTR moduleName);

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, moduleName is an address inside a module
// (code or data) and the result is that module; otherwise a name as for
// GetModuleHandleA. A reference is counted unless ..._UNCHANGED_REFCOUNT is given.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);

} // namespace winhost
