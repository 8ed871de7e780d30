#include "SimProcess.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::printserver {

SimProcess::~SimProcess() {
    if (myPid > 0)
        Stop();
    if (myReader.joinable())
        myReader.join();
    if (myErrReader.joinable())
        myErrReader.join();
    if (!myControlFolder.empty()) {
        unlink(myControl.c_str()); // left by a simulator that was killed
        rmdir(myControlFolder.c_str());
    }
}

std::string SimProcess::ProgramPath() {
    if (const char* p = std::getenv("LUMO_PRINTSERVER"); p && *p)
        return p;
#ifdef LUMO_PRINTSERVER_PATH
    return LUMO_PRINTSERVER_PATH;
#else
    return "printserver";
#endif
}

bool SimProcess::Start(const std::vector<std::string>& args, std::string* error,
                       std::chrono::milliseconds timeout) {
    static std::atomic<int> theCounter{0};
    if (myControlFolder.empty()) {
        std::string folder = "/tmp/lumo-ps-XXXXXX";
        if (!mkdtemp(folder.data())) {
            *error =
                std::string("cannot make a folder for the control socket: ") + std::strerror(errno);
            return false;
        }
        myControlFolder = folder;
    }
    myControl = myControlFolder + "/control" + std::to_string(theCounter++) + ".sock";
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    std::vector<std::string> argv = {ProgramPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--control");
    argv.push_back(myControl);
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t parent = getpid();
    myPid = fork();
    if (myPid == 0) {
        // A test that dies takes its simulator with it: no print servers left behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(out[1], 1);
        dup2(err[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (myPid < 0) {
        close(out[0]);
        close(err[0]);
        *error = "fork failed";
        return false;
    }
    myReader = std::thread([this, fd = out[0]] { ReadEvents(fd); });
    myErrReader = std::thread([this, fd = err[0]] { ReadStderr(fd); });
    Json ready = WaitFor([](const Json& e) { return e.value("ev", "") == "ready"; }, timeout);
    if (ready.is_null()) {
        int rc = Stop(); // also collects all it wrote
        *error = "no ready event from " + argv[0] + " (exit " + std::to_string(rc) +
                 "); it said: " + Stderr();
        return false;
    }
    myReady = ready;
    return true;
}

void SimProcess::ReadEvents(int fd) {
    std::string pending;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, static_cast<size_t>(n));
        size_t end;
        std::vector<Json> parsed;
        while ((end = pending.find('\n')) != std::string::npos) {
            try {
                parsed.push_back(Json::parse(pending.substr(0, end)));
            } catch (const Json::exception&) {
                parsed.push_back(Json{{"ev", "unparsed"}, {"line", pending.substr(0, end)}});
            }
            pending.erase(0, end + 1);
        }
        std::lock_guard guard(myLock);
        for (Json& e : parsed)
            myEvents.push_back(std::move(e));
        myChanged.notify_all();
    }
    close(fd);
    std::lock_guard guard(myLock);
    myEnded = true;
    myChanged.notify_all();
}

void SimProcess::ReadStderr(int fd) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard guard(myLock);
        if (myStderr.size() < (1u << 20))
            myStderr.append(buf, static_cast<size_t>(n));
    }
    close(fd);
}

std::string SimProcess::Stderr() const {
    std::lock_guard guard(myLock);
    return myStderr;
}

SimProcess::Json SimProcess::WaitFor(const Match& match, std::chrono::milliseconds timeout,
                                     size_t* position) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock guard(myLock);
    size_t at = position ? *position : 0;
    for (;;) {
        for (; at < myEvents.size(); ++at)
            if (match(myEvents[at])) {
                if (position)
                    *position = at + 1;
                return myEvents[at];
            }
        if (myEnded)
            return nullptr;
        if (myChanged.wait_until(guard, deadline) == std::cv_status::timeout) {
            for (; at < myEvents.size(); ++at)
                if (match(myEvents[at])) {
                    if (position)
                        *position = at + 1;
                    return myEvents[at];
                }
            return nullptr;
        }
    }
}

std::vector<SimProcess::Json> SimProcess::Events() const {
    std::lock_guard guard(myLock);
    return myEvents;
}

size_t SimProcess::EventCount() const {
    std::lock_guard guard(myLock);
    return myEvents.size();
}

SimProcess::Json SimProcess::Command(const Json& command) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, myControl.c_str(), std::min(myControl.size(), sizeof a.sun_path - 1));
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return {{"ok", false}, {"error", "cannot reach the control socket"}};
    }
    std::string line = command.dump() + "\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[65536];
    while (reply.find('\n') == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    try {
        return Json::parse(reply.substr(0, reply.find('\n')));
    } catch (const Json::exception&) {
        return {{"ok", false}, {"error", "no reply"}};
    }
}

int SimProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (myPid <= 0)
        return -1;
    // A process descriptor becomes readable when the child ends: no polling.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, myPid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(timeout.count()));
        close(pidfd);
    }
    int status = 0;
    if (waitpid(myPid, &status, WNOHANG) != myPid)
        return -1;
    myPid = -1;
    if (myReader.joinable())
        myReader.join();
    if (myErrReader.joinable())
        myErrReader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int SimProcess::Stop() {
    if (myPid <= 0)
        return -1;
    Command({{"cmd", "quit"}});
    int rc = WaitExit(std::chrono::seconds(10));
    if (rc >= 0)
        return rc;
    kill(myPid, SIGTERM);
    rc = WaitExit(std::chrono::seconds(5));
    if (rc >= 0)
        return rc;
    kill(myPid, SIGKILL);
    WaitExit(std::chrono::seconds(5));
    return -1;
}

} // namespace lumo::printserver
