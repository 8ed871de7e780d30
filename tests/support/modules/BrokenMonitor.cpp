// Monitor modules that cannot serve, for the proxy's tests: LUMOPART.DLL lacks the export
// PSRestoreState, LUMOFAIL.DLL has all five but its start fails. Each start appends
// "start" to C:\Windows\Temp\<module>.CALLS, each shutdown "shutdown".
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/monitor.h"

#include <cstring>

namespace {

#define LUMO_BROKEN_QUOTE(n) #n
#define LUMO_BROKEN_TEXT(n) LUMO_BROKEN_QUOTE(n)
#define LUMO_EXPORT extern "C" __attribute__((visibility("default")))

void Record(const char* aCall) {
    const char* path = "C:\\Windows\\Temp\\" LUMO_BROKEN_TEXT(LUMO_BROKEN_NAME) ".CALLS";
    if (winhost::CrtFile* file = winhost::CrtOpen(path, "ab")) {
        winhost::CrtWrite(aCall, std::strlen(aCall), file);
        winhost::CrtWrite("\n", 1, file);
        winhost::CrtClose(file);
    }
}

} // namespace

LUMO_EXPORT LPMONITOREX PSInitializePrintMonitor(LPWSTR) {
    Record("start");
    SetLastError(ERROR_INVALID_FUNCTION);
    return nullptr;
}

LUMO_EXPORT BOOL PSInitializeMonitorEx(LPSTR, LPMONITOR9X) {
    Record("start");
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

LUMO_EXPORT BOOL PSShutdownPortMonitor(DWORD) {
    Record("shutdown");
    return TRUE;
}

LUMO_EXPORT BOOL PSClosePortMonitor() {
    return TRUE;
}

#ifndef LUMO_WITHOUT_RESTORE
LUMO_EXPORT void PSRestoreState() {}
#endif
