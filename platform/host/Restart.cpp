#include "host/Restart.h"

#include "host/FileErrors.h"

#include "winhost/errors.h"

namespace winhost::host {

BOOL ScheduleAtRestart(LPCSTR, LPCSTR, DWORD) { return Fail(ERROR_CALL_NOT_IMPLEMENTED); }

} // namespace winhost::host
