// What waits for the machine's next restart: the shutdown request and the file moves and
// deletions scheduled for it.

#include "host/Restart.h"

#include "host/FileErrors.h"

#include "winhost/errors.h"
#include "winhost/hosted.h"

#include <fstream>
#include <sstream>

namespace winhost::host {

BOOL ScheduleAtRestart(LPCSTR, LPCSTR, DWORD) { return Fail(ERROR_CALL_NOT_IMPLEMENTED); }

} // namespace winhost::host

namespace winhost::hosted {

std::optional<std::string> RestartRequest() {
    std::ifstream in(RunFolder() + "/restart-requested");
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace winhost::hosted
