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

// Enables a privilege of the process token by name ("SeShutdownPrivilege"), as opening
// the token, looking the privilege up and adjusting the token do together. Like the
// platform's adjust call it returns TRUE when the request was carried out and leaves the
// verdict in the last error: ERROR_SUCCESS when the privilege is held (it stays enabled
// for the process), ERROR_NOT_ALL_ASSIGNED when the caller does not hold it. Privileges
// held by administrators only (SeSecurityPrivilege, SeBackupPrivilege ...) are refused to
// ordinary users; SeShutdownPrivilege and SeChangeNotifyPrivilege are everyone's.
// FALSE with ERROR_NO_SUCH_PRIVILEGE for an unknown name; the 95 family has no tokens
// (FALSE, ERROR_CALL_NOT_IMPLEMENTED).
BOOL EnableProcessPrivilege(LPCSTR privilegeName);

inline constexpr UINT EWX_LOGOFF = 0x0;
inline constexpr UINT EWX_SHUTDOWN = 0x1;
inline constexpr UINT EWX_REBOOT = 0x2;
inline constexpr UINT EWX_FORCE = 0x4;
inline constexpr UINT EWX_POWEROFF = 0x8;

// Asks the machine to log off, shut down or restart. On the NT line shutting down and
// restarting need SeShutdownPrivilege enabled (ERROR_PRIVILEGE_NOT_HELD otherwise). The
// hosted machine records a shutdown or restart request (run/restart-requested) that
// `lumo machine info` shows and `lumo machine reboot` carries out; nothing stops here.
BOOL ExitWindowsEx(UINT flags, DWORD reason);

} // namespace winhost
