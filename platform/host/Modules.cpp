// Modules: shared objects loaded with their own symbols (RTLD_NOW | RTLD_LOCAL). A module
// handle is the loader's own record of the object (its link map), so any module the
// process holds has a handle, however it was loaded. A module with an entry point is told
// of its load and unload (host/ModuleEntries.h).

#include "host/FileErrors.h"
#include "host/ModuleEntries.h"
#include "host/NoThrow.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/system.h"
#include "winhost/text.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace winhost {
namespace {

link_map* MainMap() {
    static link_map* main = [] {
        link_map* map = nullptr;
        void* self = dlopen(nullptr, RTLD_NOW);
        if (self)
            dlinfo(self, RTLD_DI_LINKMAP, &map);
        return map;
    }();
    return main;
}

HMODULE ToHandle(link_map* map) {
    return reinterpret_cast<HMODULE>(map);
}
link_map* ToMap(HMODULE module) {
    return reinterpret_cast<link_map*>(module);
}

// Walks the loader's list of objects while the loader holds it still (inside
// dl_iterate_phdr no object can be added or removed).
template <typename Visit> void WalkLoaded(Visit visit) {
    struct Walk {
        Visit* visit;
        link_map* head;
    } walk{&visit, MainMap()}; // found before: the callback must not call into the loader
    dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* data) -> int {
            auto* w = static_cast<Walk*>(data);
            for (link_map* map = w->head; map; map = map->l_next)
                if ((*w->visit)(map))
                    break;
            return 1; // once is enough
        },
        &walk);
}

bool IsLoaded(HMODULE module) {
    bool found = false;
    if (!module)
        return false;
    WalkLoaded([&](link_map* map) { return found = ToHandle(map) == module; });
    return found;
}

std::string ProgramHostPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    return std::string(path, static_cast<size_t>(n));
}

std::string HostPathOf(link_map* map) {
    if (!map || map == MainMap() || !map->l_name || !*map->l_name)
        return ProgramHostPath();
    return map->l_name;
}

std::string LeafOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A file name without an extension is a module name ending in ".DLL"; a final "." means
// the name has no extension on purpose.
std::string WithExtension(std::string name) {
    std::string leaf = LeafOf(name);
    if (!leaf.empty() && leaf.back() == '.')
        name.pop_back();
    else if (leaf.find('.') == std::string::npos)
        name += ".DLL";
    return name;
}

bool IsBareName(const std::string& name) {
    return name.find_first_of("\\/:") == std::string::npos;
}

std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    std::string program = hosted::ToWindowsPath(ProgramHostPath());
    folders.push_back(program.substr(0, program.find_last_of('\\')));
    char dir[MAX_PATH];
    if (GetSystemDirectoryA(dir, sizeof dir) < sizeof dir)
        folders.push_back(dir);
    if (GetWindowsDirectoryA(dir, sizeof dir) < sizeof dir)
        folders.push_back(dir);
    folders.push_back(".");
    return folders;
}

// The host file a module name stands for, or empty when there is none.
std::string FindModuleFile(const std::string& name) {
    std::vector<std::string> candidates;
    if (IsBareName(name)) {
        for (const std::string& folder : SearchFolders())
            candidates.push_back(folder + "\\" + name);
    } else {
        candidates.push_back(name);
    }
    for (const std::string& candidate : candidates) {
        auto host = hosted::ToHostPath(candidate);
        struct stat st {};
        if (host && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            char real[4096];
            return realpath(host->c_str(), real) ? std::string(real) : *host;
        }
    }
    return "";
}

DWORD ErrorOfLoader(const char* text) {
    std::string message = text ? text : "";
    if (message.find("undefined symbol") != std::string::npos)
        return ERROR_PROC_NOT_FOUND;
    for (const char* format : {"invalid ELF header", "file too short", "wrong ELF class",
                               "ELF file", "not an ELF", "only ET_DYN"})
        if (message.find(format) != std::string::npos)
            return ERROR_BAD_EXE_FORMAT;
    return ERROR_MOD_NOT_FOUND;
}

// The loaded module of a name: a bare name matches the file name of any loaded module
// without regard to case; a path matches the module loaded from that file.
HMODULE FindLoaded(const std::string& nameIn) {
    std::string name = WithExtension(nameIn);
    HMODULE found = nullptr;
    if (IsBareName(name)) {
        WalkLoaded([&](link_map* map) {
            if (map != MainMap() && AnsiEqualNoCase(Utf8ToAnsi(LeafOf(HostPathOf(map))), name))
                found = ToHandle(map);
            return found != nullptr;
        });
        if (!found && AnsiEqualNoCase(Utf8ToAnsi(LeafOf(ProgramHostPath())), name))
            found = ToHandle(MainMap());
        return found;
    }
    std::string file = FindModuleFile(name);
    if (file.empty())
        return nullptr;
    if (file == ProgramHostPath())
        return ToHandle(MainMap());
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    link_map* map = nullptr;
    dlinfo(handle, RTLD_DI_LINKMAP, &map);
    dlclose(handle); // only looked up: no reference kept
    return ToHandle(map);
}

// One more reference (or a pin) on a loaded module.
void Reference(HMODULE module, bool pin) {
    link_map* map = ToMap(module);
    if (map == MainMap())
        return;
    dlopen(map->l_name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | (pin ? RTLD_NODELETE : 0));
}

} // namespace

static HMODULE LoadLibraryABody(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD fault = ERROR_MOD_NOT_FOUND;
    if (faults::Hit("module.load", &fault)) {
        SetLastError(fault);
        return nullptr;
    }
    std::string file = FindModuleFile(WithExtension(fileName));
    if (file.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (file == ProgramHostPath())
        return ToHandle(MainMap());
    host::ModuleEntries& entries = host::ModuleEntries::Instance();
    std::lock_guard loader(entries.LoaderLock());
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ErrorOfLoader(dlerror()));
        return nullptr;
    }
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !entries.Attach(ToHandle(map))) {
        host::ModuleEntries::Unloading unloading;
        dlclose(handle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return ToHandle(map);
}

BOOL FreeLibrary(HMODULE module) {
    host::ModuleEntries& entries = host::ModuleEntries::Instance();
    std::lock_guard loader(entries.LoaderLock());
    if (!IsLoaded(module))
        return host::Fail(ERROR_INVALID_HANDLE);
    if (ToMap(module) == MainMap())
        return TRUE;
    host::ModuleEntries::Unloading unloading;
    if (dlclose(module) != 0)
        return host::Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module)
        module = ToHandle(MainMap());
    if (!IsLoaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND); // exports have names only, no ordinals
        return nullptr;
    }
    void* symbol = dlsym(module, procName);
    // Only the module's own exports count, not those of the modules it uses.
    Dl_info info{};
    link_map* owner = nullptr;
    if (!symbol || !dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) ||
        ToHandle(owner) != module) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

static DWORD GetModuleFileNameABody(HMODULE module, LPSTR fileName, DWORD size) {
    if (module && !IsLoaded(module)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path = hosted::ToWindowsPath(HostPathOf(ToMap(module)));
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(fileName, path.c_str(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

static HMODULE GetModuleHandleABody(LPCSTR moduleName) {
    if (!moduleName)
        return ToHandle(MainMap());
    HMODULE module = FindLoaded(moduleName);
    if (!module)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return module;
}

static BOOL GetModuleHandleExABody(DWORD flags, LPCSTR moduleName, HMODULE* module) {
    if (!module)
        return host::Fail(ERROR_INVALID_PARAMETER);
    // A reference is taken under the loader's lock, so that the module cannot go between
    // finding it and counting it; a plain look-up needs none.
    std::unique_lock<ForkSafeRecursiveMutex> loader;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
        loader = std::unique_lock(host::ModuleEntries::Instance().LoaderLock());
    *module = nullptr;
    HMODULE found = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info{};
        link_map* map = nullptr;
        if (moduleName &&
            dladdr1(moduleName, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map)
            found = ToHandle(map);
    } else {
        found = moduleName ? FindLoaded(moduleName) : ToHandle(MainMap());
    }
    if (!found)
        return host::Fail(ERROR_MOD_NOT_FOUND);
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
        Reference(found, true);
    else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
        Reference(found, false);
    *module = found;
    return TRUE;
}

// The calls themselves: a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY.

HMODULE LoadLibraryA(LPCSTR fileName) {
    return host::OrOutOfMemory<HMODULE>(nullptr, [&] { return LoadLibraryABody(fileName); });
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    return host::OrOutOfMemory<DWORD>(
        0, [&] { return GetModuleFileNameABody(module, fileName, size); });
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    return host::OrOutOfMemory<HMODULE>(nullptr, [&] { return GetModuleHandleABody(moduleName); });
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
    return host::OrOutOfMemory<BOOL>(
        FALSE, [&] { return GetModuleHandleExABody(flags, moduleName, module); });
}

} // namespace winhost
