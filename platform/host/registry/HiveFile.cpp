#include "host/registry/HiveFile.h"

#include "winhost/faults.h"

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
    state->mode = static_cast<uint32_t>(st.st_mode);
    state->owner = static_cast<uint32_t>(st.st_uid);
    state->group = static_cast<uint32_t>(st.st_gid);
    state->links = static_cast<uint64_t>(st.st_nlink);
}

// A file descriptor closed at scope end.
class Fd {
public:
    explicit Fd(int fd = -1) : myFd(fd) {}
    ~Fd() {
        if (myFd >= 0)
            close(myFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return myFd; }
    int* Out() { return &myFd; }
    int Release() {
        int fd = myFd;
        myFd = -1;
        return fd;
    }

private:
    int myFd;
};

int WriteAll(int fd, uint64_t offset, std::string_view bytes) {
    return WriteAllAt(fd, offset, bytes.data(), bytes.size());
}

} // namespace

int StatFile(const std::string& path, FileState* state) {
    struct stat st {};
    *state = FileState{};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    Describe(st, state);
    return 0;
}

int ReadFileFrom(const std::string& path, uint64_t offset, const Protection& protection,
                 FileState* state, std::string* bytes, std::string* problem) {
    bytes->clear();
    *state = FileState{};
    Fd fd;
    if (int e = OpenTrusted(path, O_RDONLY, protection, fd.Out(), problem); e != 0)
        return e == ENOENT || e == ENOTDIR ? 0 : e;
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

int OpenForAppending(const std::string& path, const FileState& expected,
                     const Protection& protection, int* fd, std::string* problem) {
    Fd opened;
    if (int e = OpenTrusted(path, O_WRONLY, protection, opened.Out(), problem); e != 0)
        return e;
    struct stat st {};
    if (fstat(opened.Get(), &st) != 0)
        return errno;
    FileState now;
    Describe(st, &now);
    if (!now.SameFile(expected))
        return ESTALE;
    *fd = opened.Release();
    return 0;
}

int WriteAt(int fd, uint64_t size, uint64_t offset, std::string_view bytes) {
    if (size != offset && ftruncate(fd, static_cast<off_t>(offset)) != 0)
        return errno;
    int error = WriteAll(fd, offset, bytes);
    if (error != 0 && ftruncate(fd, static_cast<off_t>(offset)) != 0) {
        // The next writer cuts the remains off, as after a killed writer.
    }
    return error;
}

int WriteTorn(int fd, uint64_t offset, std::string_view bytes) {
    return WriteAll(fd, offset, bytes);
}

std::string TemporaryPrefix(const std::string& path) {
    return path + ".new";
}

int ReplaceFile(const std::string& path, std::string_view bytes, const Protection& protection,
                FileState* state) {
    Fd fd;
    std::string temp;
    if (int e = MakeTemporary(TemporaryPrefix(path), protection, fd.Out(), &temp); e != 0)
        return e;
    int error = WriteAll(fd.Get(), 0, bytes);
    struct stat st {};
    if (error == 0 && fstat(fd.Get(), &st) != 0)
        error = errno;
    if (error == 0)
        Describe(st, state);
    if (error == 0 && faults::Hit("registry.replace", nullptr))
        return EIO; // as a writer killed before the rename: the new file stays behind
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        unlink(temp.c_str());
    return error;
}

int HiveLock::Take(std::string* problem) {
    if (myFd < 0) {
        // Reading suffices for flock, so an administrator who is not the file's owner can
        // lock it too.
        Fd fd;
        if (int e = OpenOrMake(myPath, O_RDONLY, myProtection, fd.Out(), problem); e != 0)
            return e;
        struct stat st {};
        if (fstat(fd.Get(), &st) != 0)
            return errno;
        myDevice = static_cast<uint64_t>(st.st_dev);
        myInode = static_cast<uint64_t>(st.st_ino);
        myFd = fd.Release();
    }
    while (flock(myFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int error = errno;
            Forget();
            return error;
        }
    }
    return 0;
}

void HiveLock::Give() {
    if (myFd >= 0 && flock(myFd, LOCK_UN) != 0)
        Forget(); // closing lets go of it as well
}

bool HiveLock::StillThere() const {
    struct stat st {};
    return myFd >= 0 && lstat(myPath.c_str(), &st) == 0 &&
           static_cast<uint64_t>(st.st_dev) == myDevice &&
           static_cast<uint64_t>(st.st_ino) == myInode;
}

void HiveLock::Forget() {
    if (myFd >= 0)
        close(myFd);
    myFd = -1;
}

} // namespace winhost::host::reg
