#include "ServiceControl.h"

#include "ServiceFiles.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumo::spooler {
namespace {

using Clock = std::chrono::steady_clock;

std::string ProgramFolder() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

int PidFromFile() {
    std::string path = ServiceFiles::PidPath();
    struct stat st {};
    // Only a pid file the spooler's user wrote: root's or the machine owner's.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != 0 && st.st_uid != geteuid()))
        return 0;
    std::ifstream in(path);
    int pid = 0;
    in >> pid;
    return pid > 1 ? pid : 0;
}

std::string LogTail() {
    std::ifstream in(ServiceFiles::LogPath());
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (text.size() > 2000)
        text = "..." + text.substr(text.size() - 2000);
    return text;
}

} // namespace

std::string ServiceControl::ProgramPath() {
    if (const char* given = std::getenv("LUMO_SPOOLER"); given && *given)
        return given;
    return ProgramFolder() + "/lumo-spooler";
}

bool ServiceControl::Running(int* pid) {
    if (pid)
        *pid = 0;
    int fd = open(ServiceFiles::LockPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The running spooler holds the lock for its whole life; a killed one holds nothing.
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    if (held && pid)
        *pid = PidFromFile();
    return held;
}

bool ServiceControl::Start(double timeoutSeconds, int* pid, std::string* error) {
    if (Running(pid)) {
        *error = "a spooler runs already";
        return false;
    }
    std::string program = ProgramPath();
    std::string log = ServiceFiles::LogPath();
    // Made before the fork: between fork and exec only what is safe in a copy of a
    // process with other threads runs.
    std::vector<char*> argv{program.data(), nullptr};
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t first = fork();
    if (first < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    if (first == 0) {
        // A process of its own session, not this one's child: it outlives its starter.
        setsid();
        if (fork() != 0)
            _exit(0);
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(ready[1], 1) < 0 || dup2(out, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ready[1]);
    int status = 0;
    waitpid(first, &status, 0);
    std::string said;
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(timeoutSeconds));
    while (said.find("ready\n") == std::string::npos) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        pollfd p{ready[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buffer[256];
        ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0)
            break; // it ended before it served
        said.append(buffer, static_cast<size_t>(n));
    }
    close(ready[0]);
    if (said.find("ready\n") == std::string::npos) {
        *error = "the spooler did not start; its log:\n" + LogTail();
        return false;
    }
    Running(pid);
    return true;
}

bool ServiceControl::Stop(double timeoutSeconds, std::string* error) {
    int pid = 0;
    if (!Running(&pid))
        return true;
    if (pid == 0) {
        *error = "a spooler runs, but its pid is not known";
        return false;
    }
    auto wait = [&](double seconds) {
        auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
        while (Running() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !Running();
    };
    if (kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        *error =
            "cannot stop the spooler (pid " + std::to_string(pid) + "): " + std::strerror(errno);
        return false;
    }
    if (wait(timeoutSeconds))
        return true;
    kill(pid, SIGKILL);
    if (wait(10))
        return true;
    *error = "the spooler (pid " + std::to_string(pid) + ") does not end";
    return false;
}

} // namespace lumo::spooler
