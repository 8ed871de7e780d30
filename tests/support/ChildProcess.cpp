#include "support/ChildProcess.h"

#include "support/TestMachine.h"
#include "winhost/system.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

void ExitAtOnce(int code) {
    _exit(code);
}

void KillSelf() {
    raise(SIGKILL);
    _exit(kKilledExitCode); // not reached: SIGKILL cannot be caught
}

void WaitToBeKilled() {
    for (;;)
        pause();
}

bool IsRoot() {
    return geteuid() == 0;
}

bool BecomeOrdinaryUser() {
    // Someone who runs the tests as an ordinary user is one already.
    if (!IsRoot())
        return !winhost::IsUserAdmin();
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

int RunAsOrdinaryUser(const std::function<int()>& body) {
    return RunChild([&] { return BecomeOrdinaryUser() ? body() : kNoOrdinaryUser; });
}

namespace {

std::string ProgramFolder() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

} // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, bool asOrdinaryUser) {
    std::string path = ProgramFolder() + "/" + program;
    signal(SIGPIPE, SIG_IGN); // a child that reads no input must not end the test
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (asOrdinaryUser && !BecomeOrdinaryUser())
            _exit(120);
        std::vector<char*> argv{path.data()};
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::thread feeder([&] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(in[1]);
    });
    ProgramResult result;
    std::thread errors([&] { result.err = ReadAll(err[0]); });
    result.out = ReadAll(out[0]);
    errors.join();
    feeder.join();
    result.exitCode = WaitChild(static_cast<int>(pid));
    return result;
}

} // namespace lumo::test
