#include "ServiceFiles.h"

#include "winhost/hosted.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::spooler {

std::string ServiceFiles::LockPath() {
    return winhost::hosted::RunFolder() + "/spooler.lock";
}

std::string ServiceFiles::PidPath() {
    return winhost::hosted::RunFolder() + "/spooler.pid";
}

std::string ServiceFiles::LogPath() {
    return winhost::hosted::RunFolder() + "/spooler.log";
}

ServiceFiles::~ServiceFiles() {
    Release();
    if (myLock >= 0)
        close(myLock);
}

bool ServiceFiles::Take(std::string* error, bool* running) {
    *running = false;
    std::string path = LockPath();
    myLock = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat st {};
    if (myLock < 0 || fstat(myLock, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != geteuid() && st.st_uid != 0)) {
        *error =
            "cannot use " + path + (myLock < 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    if (flock(myLock, LOCK_EX | LOCK_NB) != 0) {
        *running = errno == EWOULDBLOCK;
        *error = *running ? "a spooler runs already" : "cannot lock " + path;
        return false;
    }
    // Written aside and renamed into place: a reader finds the whole number or none.
    std::string pid = PidPath(), aside = pid + ".new";
    unlink(aside.c_str());
    int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + aside + ": " + std::strerror(errno);
        return false;
    }
    std::string text = std::to_string(getpid()) + "\n";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(aside.c_str(), pid.c_str()) != 0) {
        unlink(aside.c_str());
        *error = "cannot write " + pid;
        return false;
    }
    myPidWritten = true;
    return true;
}

void ServiceFiles::Release() {
    if (myPidWritten)
        unlink(PidPath().c_str());
    myPidWritten = false;
}

} // namespace lumo::spooler
