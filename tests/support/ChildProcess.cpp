#include "support/ChildProcess.h"

#include "support/TestMachine.h"
#include "winhost/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <set>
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

namespace {

constexpr const char* kOrdinaryUser = "nobody";

} // namespace

std::optional<std::string> WhyNoOrdinaryUser() {
    if (!IsRoot())
        return winhost::IsUserAdmin()
                   ? std::optional<std::string>("the tests run as an administrator who is not "
                                                "root, and only root can drop to an ordinary user")
                   : std::nullopt;
    if (!getpwnam(kOrdinaryUser))
        return std::string("this system has no user \"") + kOrdinaryUser + "\" to drop to";
    return std::nullopt;
}

bool BecomeOrdinaryUser() {
    if (std::optional<std::string> why = WhyNoOrdinaryUser()) {
        std::fprintf(stderr, "child: cannot become an ordinary user: %s\n", why->c_str());
        return false;
    }
    // Someone who runs the tests as an ordinary user is one already.
    if (!IsRoot())
        return true;
    passwd* pw = getpwnam(kOrdinaryUser);
    // The test's temporary folders are private to their maker; the machine folder must
    // be reachable by the user it becomes.
    std::string machine = MachineFolder();
    std::string parent = machine.substr(0, machine.rfind('/'));
    chmod(parent.c_str(), 0755);
    chmod(machine.c_str(), 0755);
    gid_t gid = pw->pw_gid;
    if (setgroups(1, &gid) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0)
        return true;
    std::fprintf(stderr, "child: cannot become %s: %s\n", kOrdinaryUser, std::strerror(errno));
    return false;
}

std::string OrdinaryUserCopy(const std::string& path) {
    namespace fs = std::filesystem;
    static std::mutex theLock;
    static std::set<std::string> theCopied;
    std::lock_guard guard(theLock);
    fs::path source(path);
    fs::path folder = MakeTempFolder("ordinary-user-outputs");
    std::vector<fs::path> files{source};
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(source.parent_path(), ec))
        if (e.is_regular_file() && e.path().extension() == ".so")
            files.push_back(e.path());
    for (const fs::path& file : files) {
        if (!theCopied.insert(file.string()).second)
            continue;
        fs::path copy = folder / file.filename();
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    return (folder / source.filename()).string();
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
    return RunFile(asOrdinaryUser ? OrdinaryUserCopy(path) : path, args, {}, input, asOrdinaryUser);
}

ProgramResult RunFile(const std::string& path, const std::vector<std::string>& args,
                      const Environment& environment, const std::string& input,
                      bool asOrdinaryUser) {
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
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::string file = path;
        std::vector<char*> argv{file.data()};
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        std::fprintf(stderr, "child: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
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
