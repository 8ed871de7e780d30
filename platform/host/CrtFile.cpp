// The runtime's file streams over a descriptor of their own: a stream keeps its position
// and what was written but not yet flushed, and reads through a block it holds, so that
// each step costs the system calls it needs and no more (the log opens, reads the end of
// and appends to its file for every record).
#include "host/FileErrors.h"
#include "host/Machine.h"
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost {

struct CrtFile {
    int fd = -1;
    bool text = true;
    bool appending = false;
    bool readable = false;
    bool writable = false;
    long long position = 0;    // where the next read (or write, unless appending) goes
    bool positionKnown = true; // false after an appended write, until asked
    std::string pending;       // written, not yet in the file
    std::string block;         // bytes of the file from blockStart, for reading
    long long blockStart = 0;
};

namespace {

constexpr size_t kBlock = 4096;
// Written bytes are kept until then, or until a flush, a seek, a read or the close.
constexpr size_t kMostPending = 64 * 1024;

DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool FaultHit() {
    DWORD error = ERROR_ACCESS_DENIED;
    if (!faults::Hit("file.op", &error))
        return false;
    SetLastError(error);
    errno = EACCES;
    return true;
}

// The flags of a runtime mode: "r", "w" or "a", "+" for both ways.
bool OpenFlags(const std::string& mode, int* flags, bool* readable, bool* writable) {
    bool both = mode.find('+') != std::string::npos;
    *readable = mode[0] == 'r' || both;
    *writable = mode[0] != 'r' || both;
    int access = both ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    switch (mode[0]) {
    case 'r':
        *flags = access;
        return true;
    case 'w':
        *flags = access | O_CREAT | O_TRUNC;
        return true;
    case 'a':
        *flags = access | O_CREAT | O_APPEND;
        return true;
    default:
        return false;
    }
}

// Whether other users may put entries in the folder of a host path, as in the machine's
// Temp: a name found there may be one that another user took first.
bool InSharedFolder(const std::string& hostPath) {
    struct stat folder {};
    return stat(host::HostParent(hostPath).c_str(), &folder) == 0 && (folder.st_mode & 0002);
}

// Opens a file of a shared folder: never through a link or into a pipe, and a file that
// the stream would write is a new one or the caller's own, never one that another user
// put under the name first (the host refuses the same with its protected_regular
// setting). -1 with errno set otherwise.
int OpenInSharedFolder(const std::string& hostPath, int flags) {
    bool writes = (flags & O_ACCMODE) != O_RDONLY;
    int plain = (flags & ~(O_CREAT | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = (flags & O_CREAT) ? open(hostPath.c_str(), plain | O_CREAT | O_EXCL, 0666) : -1;
    if (!(flags & O_CREAT) || (fd < 0 && errno == EEXIST))
        fd = open(hostPath.c_str(), plain);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO) // a link, a pipe nobody reads
            errno = EACCES;
        return -1;
    }
    struct stat status {};
    bool trusted = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                   (!writes || (status.st_uid == geteuid() && status.st_nlink == 1));
    if (!trusted || ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

int OpenHostFile(const std::string& hostPath, int flags) {
    if (InSharedFolder(hostPath))
        return OpenInSharedFolder(hostPath, flags);
    return open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
}

// Opens the host file of a machine path. A path whose every component exists as it is
// written is opened at once; otherwise its components are found as the machine matches
// names (without regard to case, short names) and the file made there when asked.
int OpenMachinePath(LPCSTR path, int flags) {
    if (auto exact = host::ExactHostPath(path)) {
        int fd = OpenHostFile(*exact, flags & ~O_CREAT);
        if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR))
            return fd;
    }
    auto host = hosted::ToHostPath(path);
    if (!host) {
        errno = ENOTDIR;
        return -1;
    }
    return OpenHostFile(*host, flags);
}

bool WriteOut(int fd, const char* data, size_t size, bool appending, long long* position) {
    while (size > 0) {
        ssize_t n = appending ? write(fd, data, size)
                              : pwrite(fd, data, size, static_cast<off_t>(*position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
        if (!appending)
            *position += n;
    }
    return true;
}

// The byte of the file at the position, through the stream's block; -1 at the end.
int ByteAt(CrtFile* file, long long at) {
    if (at < file->blockStart ||
        at >= file->blockStart + static_cast<long long>(file->block.size())) {
        file->block.resize(kBlock);
        ssize_t n;
        do
            n = pread(file->fd, file->block.data(), kBlock, static_cast<off_t>(at));
        while (n < 0 && errno == EINTR);
        file->block.resize(n > 0 ? static_cast<size_t>(n) : 0);
        file->blockStart = at;
        if (n <= 0)
            return -1;
    }
    return static_cast<unsigned char>(file->block[static_cast<size_t>(at - file->blockStart)]);
}

} // namespace

CrtFile* CrtOpen(LPCSTR path, LPCSTR mode) {
    if (!path || !mode || !*mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (FaultHit())
        return nullptr;
    std::string hostMode;
    bool text = true;
    for (const char* m = mode; *m; ++m) {
        if (*m == 'b')
            text = false;
        else if (*m == 't')
            text = true;
        else if (std::strchr("rwa+", *m))
            hostMode += *m;
    }
    int flags = 0;
    bool readable = false, writable = false;
    if (hostMode.empty() || !OpenFlags(hostMode, &flags, &readable, &writable)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int fd = OpenMachinePath(path, flags);
    if (fd < 0) {
        SetLastError(errno == ENOTDIR && !hosted::ToHostPath(path) ? ERROR_PATH_NOT_FOUND
                                                                   : ErrorFromErrno(errno));
        return nullptr;
    }
    auto* file = new CrtFile; // the caller's until CrtClose
    file->fd = fd;
    file->text = text;
    file->appending = hostMode[0] == 'a';
    file->readable = readable;
    file->writable = writable;
    return file;
}

int CrtClose(CrtFile* file) {
    if (!file)
        return -1;
    int flushed = CrtFlush(file);
    int closed = close(file->fd);
    delete file;
    return flushed == 0 && closed == 0 ? 0 : -1;
}

size_t CrtRead(void* buffer, size_t size, CrtFile* file) {
    if (!file || !buffer || !file->readable || CrtFlush(file) != 0)
        return 0;
    if (!file->positionKnown && CrtTell(file) < 0)
        return 0;
    // Text mode: CR LF becomes LF; a lone CR stays.
    char* out = static_cast<char*>(buffer);
    size_t n = 0;
    while (n < size) {
        int c = ByteAt(file, file->position);
        if (c < 0)
            break;
        ++file->position;
        if (file->text && c == '\r' && ByteAt(file, file->position) == '\n') {
            c = '\n';
            ++file->position;
        }
        out[n++] = static_cast<char>(c);
    }
    return n;
}

size_t CrtWrite(const void* data, size_t size, CrtFile* file) {
    if (!file || !data || !file->writable)
        return 0;
    if (FaultHit())
        return 0;
    file->block.clear();
    const char* in = static_cast<const char*>(data);
    if (!file->text) {
        file->pending.append(in, size);
    } else {
        for (size_t done = 0; done < size;) {
            const void* nl = std::memchr(in + done, '\n', size - done);
            size_t chunk =
                nl ? static_cast<size_t>(static_cast<const char*>(nl) - (in + done)) : size - done;
            file->pending.append(in + done, chunk);
            done += chunk;
            if (nl) {
                file->pending += "\r\n";
                ++done;
            }
        }
    }
    if (file->pending.size() >= kMostPending && CrtFlush(file) != 0)
        return 0;
    return size;
}

int CrtSeek(CrtFile* file, long offset, int origin) {
    if (!file || CrtFlush(file) != 0)
        return -1;
    file->block.clear();
    if (origin == CRT_SEEK_END) {
        off_t at = lseek(file->fd, offset, SEEK_END);
        if (at < 0)
            return -1;
        file->position = at;
        file->positionKnown = true;
        return 0;
    }
    long long base = origin == CRT_SEEK_CUR ? CrtTell(file) : 0;
    if (base < 0 || base + offset < 0)
        return -1;
    file->position = base + offset;
    file->positionKnown = true;
    return 0;
}

long CrtTell(CrtFile* file) {
    if (!file || CrtFlush(file) != 0)
        return -1L;
    if (!file->positionKnown) {
        // An appended write leaves the descriptor at the end of the file as it wrote it.
        off_t at = lseek(file->fd, 0, SEEK_CUR);
        if (at < 0)
            return -1L;
        file->position = at;
        file->positionKnown = true;
    }
    return static_cast<long>(file->position);
}

int CrtFlush(CrtFile* file) {
    if (!file)
        return -1;
    if (file->pending.empty())
        return 0;
    bool written = WriteOut(file->fd, file->pending.data(), file->pending.size(), file->appending,
                            &file->position);
    if (file->appending)
        file->positionKnown = false;
    file->pending.clear();
    if (!written)
        SetLastError(ErrorFromErrno(errno));
    return written ? 0 : -1;
}

int CrtRemove(LPCSTR path) {
    if (!path || FaultHit())
        return -1;
    auto host = hosted::ToHostPath(path);
    if (!host)
        return -1;
    if (std::remove(host->c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return -1;
    }
    return 0;
}

int CrtRename(LPCSTR oldPath, LPCSTR newPath) {
    if (!oldPath || !newPath || FaultHit())
        return -1;
    auto from = hosted::ToHostPath(oldPath);
    auto to = hosted::ToHostPath(newPath);
    if (!from || !to)
        return -1;
    // The runtime's rename does not replace an existing file.
    if (std::FILE* existing = std::fopen(to->c_str(), "r")) {
        std::fclose(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return -1;
    }
    if (std::rename(from->c_str(), to->c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return -1;
    }
    return 0;
}

} // namespace winhost
