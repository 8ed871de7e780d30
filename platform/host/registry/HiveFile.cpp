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

// Opens the hive for writing: the file the caller's tree stands for, and no other. now
// tells what it is.
int OpenExpected(const std::string& path, const FileState& expected, const Protection& protection,
                 Fd* fd, FileState* now, std::string* problem) {
    if (int e = OpenTrusted(path, O_WRONLY, protection, fd->Out(), problem); e != 0)
        return e;
    struct stat st {};
    if (fstat(fd->Get(), &st) != 0)
        return errno;
    Describe(st, now);
    return now->SameFile(expected) ? 0 : ESTALE;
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

int WriteAt(const std::string& path, const FileState& expected, uint64_t offset,
            std::string_view bytes, const Protection& protection, std::string* problem) {
    Fd fd;
    FileState now;
    if (int e = OpenExpected(path, expected, protection, &fd, &now, problem); e != 0)
        return e;
    if (now.size != offset && ftruncate(fd.Get(), static_cast<off_t>(offset)) != 0)
        return errno;
    int error = WriteAll(fd.Get(), offset, bytes);
    if (error != 0 && ftruncate(fd.Get(), static_cast<off_t>(offset)) != 0) {
        // The next writer cuts the remains off, as after a killed writer.
    }
    return error;
}

int WriteTorn(const std::string& path, const FileState& expected, uint64_t offset,
              std::string_view bytes, const Protection& protection, std::string* problem) {
    Fd fd;
    FileState now;
    if (int e = OpenExpected(path, expected, protection, &fd, &now, problem); e != 0)
        return e;
    return WriteAll(fd.Get(), offset, bytes);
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

HiveLock::HiveLock(const std::string& lockPath, const Protection& protection) {
    // Opened anew by every writer: a lock inherited across fork() would be shared with
    // the parent and exclude nobody. Reading suffices for flock, so an administrator who
    // is not the file's owner can lock it too.
    Fd fd;
    myError = OpenOrMake(lockPath, O_RDONLY, protection, fd.Out(), &myProblem);
    if (myError != 0)
        return;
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
