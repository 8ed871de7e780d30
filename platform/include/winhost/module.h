// Modules (the platform's dynamic-link libraries): loading, export lookup, file names.
// A module is loaded with its own symbols (two copies under different file names never
// bind to each other) and is really unloaded when its last reference is freed, so a new
// file may then be loaded under the same name.
#pragma once

#include "winhost/types.h"

namespace winhost {

using FARPROC = void (*)();

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// A module's entry point, as the loader calls it:
// - DLL_PROCESS_ATTACH (reserved null) once, when LoadLibraryA first brings the module in;
//   FALSE fails the load with ERROR_DLL_INIT_FAILED (the module is then told of its
//   unload and unloaded).
// - DLL_PROCESS_DETACH when the module goes: reserved null when FreeLibrary unloads it
//   (it undoes what it did; the module's statics are destroyed after it), non-null when
//   it is still loaded at the end of the process. Then the program's statics may be gone
//   already and other threads stopped anywhere (the module's own statics stay as they
//   are): the module does nothing that needs them and frees nothing (the system takes it
//   all back). The platform's own services still serve.
// Both run under the loader's lock: the entry loads no modules, starts no threads and
// waits for none that might use the loader (work of that kind waits for the module's first
// call); the same holds for the destructors of its statics.
using ModuleEntry = BOOL (*)(HINSTANCE module, DWORD reason, LPVOID reserved);

// Names the entry point of the module it is written in (once, at namespace scope), as the
// platform's linker takes the module's DllMain. The module links the platform's module
// start-up (winhost_modulestart), which tells the loader of it and keeps the module's own
// exit list: the destructors of the module's statics run when FreeLibrary unloads it,
// after its detach, and never at the end of the process, when threads of the module may
// still run and use them (the system takes it all back). Only modules loaded with
// LoadLibraryA are attached; one with an entry point is unloaded with FreeLibrary.
#define WINHOST_MODULE_ENTRY(entry)                                                                \
    extern "C" __attribute__((visibility("hidden")))                                               \
    const ::winhost::ModuleEntry winhost_module_entry = (entry);                                   \
    /* A module without the start-up fails to link: */                                             \
    extern "C" __attribute__((visibility("hidden"))) const int winhost_module_start;               \
    [[maybe_unused]] __attribute__((used)) static const int* const WinhostModuleStart =            \
        &winhost_module_start

// What the module start-up calls while the module is mapped and unmapped. The second
// answers whether FreeLibrary unloads it (else the process ends).
void RegisterModuleEntry(ModuleEntry entry) noexcept;
bool ModuleEntryUnmapped(ModuleEntry entry) noexcept;

// Loads a module by path (a Windows path, short names allowed) or by bare file name
// (searched in the program's folder, the system directory, the Windows directory and
// the current folder; ".DLL" is added to a name without an extension). Loading a module
// that is loaded already counts one more reference. Failures: ERROR_MOD_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT (not a module), ERROR_PROC_NOT_FOUND (a symbol it needs is
// missing), ERROR_DLL_INIT_FAILED (its initialisation failed).
HMODULE LoadLibraryA(LPCSTR fileName);

// Drops one reference; the last one tells the module (DLL_PROCESS_DETACH) and unloads it.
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
