#include "winhost/system.h"

#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace winhost {
namespace {

const hosted::OsInfo& CurrentSystem() {
    const hosted::OsInfo* os = hosted::FindSystem(hosted::Config().os);
    return os ? *os : *hosted::FindSystem("xp-sp2");
}

// Copies a text with the platform's directory-query convention: the length copied
// without the zero, or the size needed with it when the buffer is too small.
UINT CopyOut(const std::string& text, LPSTR buffer, UINT size) {
    if (!buffer || size < text.size() + 1)
        return static_cast<UINT>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<UINT>(text.size());
}

BOOL CopyName(const std::string& text, LPSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!buffer || *size < text.size() + 1) {
        *size = static_cast<DWORD>(text.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<DWORD>(text.size());
    return TRUE;
}

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const hosted::OsInfo& os = CurrentSystem();
    bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
    if (!extended && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (extended && os.platformId != VER_PLATFORM_WIN32_NT) {
        // The 95 family knows only the plain record.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = os.major;
    info->dwMinorVersion = os.minor;
    info->dwBuildNumber = os.build;
    info->dwPlatformId = os.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if (os.servicePackMajor)
        std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack %u",
                      os.servicePackMajor);
    if (extended) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = os.servicePackMajor;
        ex->wServicePackMinor = os.servicePackMinor;
        ex->wSuiteMask = 0;
        ex->wProductType = 1; // a workstation
        ex->wReserved = 0;
    }
    return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyOut("C:\\Windows", buffer, size); }

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return CopyOut(CurrentSystem().platformId == VER_PLATFORM_WIN32_NT ? "C:\\Windows\\System32"
                                                                        : "C:\\Windows\\System",
                   buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) { return CopyOut("C:\\Windows\\Temp\\", buffer, size); }

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
    return CopyName(hosted::Config().computerName, buffer, size);
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
    std::string name = geteuid() == 0 ? "SYSTEM" : hosted::HostUserName();
    std::string text = name;
    if (!buffer || !size || *size < text.size() + 1) {
        if (size)
            *size = static_cast<DWORD>(text.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<DWORD>(text.size() + 1);
    return TRUE;
}

BOOL IsUserAdmin() {
    if (geteuid() == 0)
        return TRUE;
    const std::string& groupName = hosted::Config().administrators;
    if (groupName.empty())
        return FALSE;
    group* g = getgrnam(groupName.c_str());
    if (!g)
        return FALSE;
    if (getegid() == g->gr_gid)
        return TRUE;
    int n = getgroups(0, nullptr);
    if (n <= 0)
        return FALSE;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == g->gr_gid)
            return TRUE;
    return FALSE;
}

} // namespace winhost
