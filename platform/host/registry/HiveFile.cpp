#include "host/registry/HiveFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost::host::reg {

namespace {

void Describe(const struct stat& st, FileState* state) {
    state->exists = true;
    state->device = static_cast<uint64_t>(st.st_dev);
    state->inode = static_cast<uint64_t>(st.st_ino);
    state->size = static_cast<uint64_t>(st.st_size);
}

// A file descriptor closed at scope end.
class Fd {
public:
    explicit Fd(int fd) : myFd(fd) {}
    ~Fd() {
        if (myFd >= 0)
            close(myFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return myFd; }
    int Release() {
        int fd = myFd;
        myFd = -1;
        return fd;
    }

private:
    int myFd;
};

int WriteAll(int fd, uint64_t offset, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

int StatFile(const std::string& path, FileState* state) {
    struct stat st {};
    *state = FileState{};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    Describe(st, state);
    return 0;
}

int ReadFileFrom(const std::string& path, uint64_t offset, FileState* state, std::string* bytes) {
    bytes->clear();
    *state = FileState{};
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0)
        return errno;
    Describe(st, state);
    if (state->size <= offset)
        return 0;
    bytes->resize(state->size - offset);
    size_t done = 0;
    while (done < bytes->size()) {
        ssize_t n = pread(fd.Get(), bytes->data() + done, bytes->size() - done,
                          static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break; // the file shrank meanwhile: what was read is what there is
        done += static_cast<size_t>(n);
    }
    bytes->resize(done);
    state->size = offset + done;
    return 0;
}

int WriteAt(const std::string& path, uint64_t offset, std::string_view bytes) {
    Fd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0)
        return errno;
    if (static_cast<uint64_t>(st.st_size) != offset &&
        ftruncate(fd.Get(), static_cast<off_t>(offset)) != 0)
        return errno;
    int error = WriteAll(fd.Get(), offset, bytes);
    if (error != 0 && ftruncate(fd.Get(), static_cast<off_t>(offset)) != 0) {
        // The next writer cuts the remains off, as after a killed writer.
    }
    return error;
}

int WriteTorn(const std::string& path, uint64_t offset, std::string_view bytes) {
    Fd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno;
    return WriteAll(fd.Get(), offset, bytes);
}

int ReplaceFile(const std::string& path, std::string_view bytes, FileState* state) {
    std::string temp = path + ".new" + std::to_string(getpid());
    mode_t mode = 0644;
    struct stat old {};
    if (stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    int error = 0;
    {
        Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.Get() < 0)
            return errno;
        error = WriteAll(fd.Get(), 0, bytes);
        if (error == 0 && fchmod(fd.Get(), mode) != 0 && errno != EPERM)
            error = errno;
        struct stat st {};
        if (error == 0 && fstat(fd.Get(), &st) == 0)
            Describe(st, state);
    }
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        unlink(temp.c_str());
    return error;
}

int MakeFolders(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    std::string parent = FolderOf(path);
    if (parent != path && parent != "." && !parent.empty())
        if (int e = MakeFolders(parent); e != 0)
            return e;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

HiveLock::HiveLock(const std::string& lockPath) {
    // Opened anew by every writer: a lock inherited across fork() would be shared with
    // the parent and exclude nobody. Reading suffices for flock, so an administrator who
    // is not the file's owner can lock it too.
    Fd fd(open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        myError = errno;
        return;
    }
    while (flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            myError = errno;
            return;
        }
    }
    myFd = fd.Release();
}

HiveLock::~HiveLock() {
    if (myFd >= 0)
        close(myFd); // closing releases the lock
}

} // namespace winhost::host::reg
