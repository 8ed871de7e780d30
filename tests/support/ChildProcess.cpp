#include "support/ChildProcess.h"

#include "support/TestMachine.h"

#include <cstdio>
#include <exception>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::test {

int StartChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return static_cast<int>(pid);
    int code = 99;
    try {
        code = body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
    }
    std::fflush(nullptr);
    _exit(code);
}

int WaitChild(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void KillChild(int pid) {
    kill(pid, SIGKILL);
}

bool BecomeOrdinaryUser() {
    if (geteuid() != 0)
        return false;
    passwd* pw = getpwnam("nobody");
    if (!pw)
        return false;
    // The test's temporary folders are private to their maker; the machine folder must
    // be reachable by the user it becomes.
    std::string machine = MachineFolder();
    std::string parent = machine.substr(0, machine.rfind('/'));
    chmod(parent.c_str(), 0755);
    chmod(machine.c_str(), 0755);
    gid_t gid = pw->pw_gid;
    return setgroups(1, &gid) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0;
}

} // namespace lumo::test
