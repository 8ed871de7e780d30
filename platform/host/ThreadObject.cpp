#include "host/ThreadObject.h"

#include "winhost/thread.h"

namespace winhost::host {

void ThreadObject::End(DWORD exitCode) {
    myEnded = true;
    myExitCode = exitCode;
    Domain().Wake(*this);
}

DWORD ThreadObject::ExitCode() const {
    return myEnded ? myExitCode : STILL_ACTIVE;
}

} // namespace winhost::host
