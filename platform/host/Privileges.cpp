// Token privileges of the process and the machine's shutdown request.

#include "host/FileErrors.h"
#include "host/NoThrow.h"
#include "host/SharedFiles.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/system.h"
#include "winhost/text.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace winhost {
namespace {

struct Privilege {
    const char* name;
    bool adminOnly;
};

// The privileges the system's classes ask for, and whom the platform gives them.
constexpr Privilege kPrivileges[] = {
    {"SeShutdownPrivilege", false},      {"SeChangeNotifyPrivilege", false},
    {"SeUndockPrivilege", false},        {"SeSecurityPrivilege", true},
    {"SeBackupPrivilege", true},         {"SeRestorePrivilege", true},
    {"SeTakeOwnershipPrivilege", true},  {"SeDebugPrivilege", true},
    {"SeLoadDriverPrivilege", true},     {"SeSystemtimePrivilege", true},
    {"SeRemoteShutdownPrivilege", true}, {"SeTcbPrivilege", true},
};

ForkSafeMutex& theTokenLock = *new ForkSafeMutex; // never destroyed, as no state of the library
std::set<std::string>& EnabledPrivileges() {
    static auto* enabled = new std::set<std::string>; // the process token; lives as long
    return *enabled;
}
[[maybe_unused]] const bool theMadeAtLoad = (EnabledPrivileges(), true); // see winhost/forksafe.h

bool IsNtLine() {
    const hosted::OsInfo* os = hosted::FindSystem(hosted::Config().os);
    return !os || os->platformId == VER_PLATFORM_WIN32_NT;
}

bool PrivilegeEnabled(const char* name) {
    std::lock_guard guard(theTokenLock);
    return EnabledPrivileges().count(name) != 0;
}

} // namespace

static BOOL EnableProcessPrivilegeBody(LPCSTR privilegeName) {
    if (!IsNtLine())
        return host::Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!privilegeName)
        return host::Fail(ERROR_INVALID_PARAMETER);
    const Privilege* privilege = nullptr;
    for (const Privilege& p : kPrivileges)
        if (AnsiEqualNoCase(p.name, privilegeName))
            privilege = &p;
    if (!privilege)
        return host::Fail(ERROR_NO_SUCH_PRIVILEGE);
    if (privilege->adminOnly && !IsUserAdmin()) {
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
    }
    {
        std::lock_guard guard(theTokenLock);
        EnabledPrivileges().insert(privilege->name);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

static BOOL ExitWindowsExBody(UINT flags, DWORD reason) {
    UINT action = flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF);
    if (action == EWX_LOGOFF)
        return TRUE; // the hosted machine has no sessions to end
    if (IsNtLine() && !PrivilegeEnabled("SeShutdownPrivilege"))
        return host::Fail(ERROR_PRIVILEGE_NOT_HELD);
    DWORD error = ERROR_ACCESS_DENIED;
    if (faults::Hit("system.shutdown", &error))
        return host::Fail(error);
    std::string path = hosted::RunFolder() + "/restart-requested";
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char when[64];
    std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    std::string text = std::string("action=") + (flags & EWX_REBOOT ? "restart" : "shutdown") +
                       "\nflags=" + std::to_string(flags) + "\nreason=" + std::to_string(reason) +
                       "\nuser=" + hosted::HostUserName() +
                       "\nprocess=" + std::to_string(getpid()) + "\ntime=" + when + "\n";
    // Made under a name nobody could have taken first, and put in place whole.
    int fd = -1;
    std::string temp;
    if (host::MakeTemporary(path + ".new", host::kEveryonesRecord, &fd, &temp) != 0)
        return host::Fail(ERROR_ACCESS_DENIED);
    bool written = host::WriteAllAt(fd, 0, text.data(), text.size()) == 0;
    close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return host::Fail(ERROR_ACCESS_DENIED);
    }
    return TRUE;
}

// The calls themselves: a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY.

BOOL EnableProcessPrivilege(LPCSTR privilegeName) {
    return host::OrOutOfMemory<BOOL>(FALSE,
                                     [&] { return EnableProcessPrivilegeBody(privilegeName); });
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
    return host::OrOutOfMemory<BOOL>(FALSE, [&] { return ExitWindowsExBody(flags, reason); });
}

} // namespace winhost
