#include "host/ProcessObject.h"

#include "winhost/errors.h"
#include "winhost/thread.h"

#include <cerrno>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

namespace winhost::host {

ProcessObject::ProcessObject(SyncDomain& domain, int pid)
    : SyncObject(domain), myPid(pid), myFirstThread(std::make_shared<ThreadObject>(domain)) {}

DWORD ProcessObject::ExitCode() const {
    return myEnded ? myExitCode : STILL_ACTIVE;
}

DWORD ProcessObject::Terminate(DWORD exitCode) {
    // The watcher reaps the process only under the domain's lock and after marking it
    // ended, so the pid signalled here is still this process's and never a reused one.
    if (myEnded)
        return ERROR_ACCESS_DENIED;
    myTerminated = true;
    myTerminateCode = exitCode;
    kill(myPid, SIGKILL);
    return ERROR_SUCCESS;
}

void ProcessObject::End(DWORD exitCode) {
    myEnded = true;
    myExitCode = exitCode;
    myFirstThread->End(exitCode);
    Domain().Wake(*this);
}

void ProcessObject::WaitForEnd() {
    siginfo_t info{};
    int rc;
    // WNOWAIT leaves the process a zombie, holding on to its pid until it is reaped below.
    do {
        rc = waitid(P_PID, static_cast<id_t>(myPid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);

    DomainLock lock(Domain());
    DWORD code;
    if (rc != 0)
        code = 1; // someone else reaped it: its status is lost, so it counts as failed
    else if (info.si_code == CLD_EXITED)
        code = static_cast<DWORD>(info.si_status);
    else if (myTerminated && info.si_status == SIGKILL)
        code = myTerminateCode;
    else
        code = 128 + static_cast<DWORD>(info.si_status);
    End(code);
    if (rc == 0)
        waitpid(myPid, nullptr, 0);
}

bool ProcessObject::Watch(std::shared_ptr<ProcessObject> process) {
    // The watching thread owns its reference from its start on.
    auto held = std::make_unique<std::shared_ptr<ProcessObject>>(std::move(process));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            std::unique_ptr<std::shared_ptr<ProcessObject>> self(
                static_cast<std::shared_ptr<ProcessObject>*>(p));
            (*self)->WaitForEnd();
            return nullptr;
        },
        held.get());
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return false;
    held.release();
    return true;
}

} // namespace winhost::host
