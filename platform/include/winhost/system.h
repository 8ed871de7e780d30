// The system: its version, its directories and names, and who the caller is.
#pragma once

#include "winhost/types.h"

namespace winhost {

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

// Fills the record whose size the caller set in dwOSVersionInfoSize: the plain or the
// extended one. Systems of the 95 family refuse the extended record, as they do.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// Directories, without a trailing backslash (the temporary path ends with one).
// Each returns the length copied, or the size needed when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
DWORD GetTempPathA(DWORD size, LPSTR buffer);

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);

// Whether the calling process runs as an administrator of the machine: the system
// account (root) or a member of the machine's administrators group.
BOOL IsUserAdmin();

} // namespace winhost
