#include "host/FileErrors.h"
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost {

struct CrtFile {
    FILE* stream = nullptr;
    bool text = true;
    bool appending = false;
};

namespace {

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

// Whether other users may put entries in the folder of a host path, as in the machine's
// Temp: a name found there may be one that another user took first.
bool InSharedFolder(const std::string& hostPath) {
    struct stat folder {};
    return stat(host::HostParent(hostPath).c_str(), &folder) == 0 && (folder.st_mode & 0002);
}

// Opens a file of a shared folder for a stream of the mode: never through a link or into
// a pipe, and a file that the stream would write is a new one or the caller's own, never
// one that another user put under the name first (the host refuses the same with its
// protected_regular setting). -1 with errno set otherwise.
int OpenInSharedFolder(const std::string& hostPath, const std::string& hostMode) {
    bool writes = hostMode[0] != 'r';
    bool update = hostMode.find('+') != std::string::npos;
    int flags = (update   ? O_RDWR
                 : writes ? O_WRONLY
                          : O_RDONLY) |
                O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (hostMode[0] == 'a' ? O_APPEND : 0);
    int fd = writes ? open(hostPath.c_str(), flags | O_CREAT | O_EXCL, 0666) : -1;
    if (!writes || (fd < 0 && errno == EEXIST))
        fd = open(hostPath.c_str(), flags);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO) // a link, a pipe nobody reads
            errno = EACCES;
        return -1;
    }
    struct stat status {};
    bool trusted = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                   (!(writes || update) || (status.st_uid == geteuid() && status.st_nlink == 1));
    if (!trusted || (hostMode[0] == 'w' && ftruncate(fd, 0) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

FILE* OpenStream(const std::string& hostPath, const std::string& hostMode) {
    if (!InSharedFolder(hostPath))
        return std::fopen(hostPath.c_str(), (hostMode + "e").c_str()); // close on exec
    int fd = OpenInSharedFolder(hostPath, hostMode);
    FILE* stream = fd >= 0 ? fdopen(fd, hostMode.c_str()) : nullptr;
    if (fd >= 0 && !stream) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

bool FaultHit() {
    DWORD error = ERROR_ACCESS_DENIED;
    if (!faults::Hit("file.op", &error))
        return false;
    SetLastError(error);
    errno = EACCES;
    return true;
}

} // namespace

CrtFile* CrtOpen(LPCSTR path, LPCSTR mode) {
    if (!path || !mode || !*mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (FaultHit())
        return nullptr;
    auto host = hosted::ToHostPath(path);
    if (!host) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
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
    if (hostMode.empty() || !std::strchr("rwa", hostMode[0])) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FILE* f = OpenStream(*host, hostMode);
    if (!f) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    return new CrtFile{f, text, hostMode[0] == 'a'};
}

int CrtClose(CrtFile* file) {
    if (!file)
        return -1;
    int rc = std::fclose(file->stream);
    delete file;
    return rc == 0 ? 0 : -1;
}

size_t CrtRead(void* buffer, size_t size, CrtFile* file) {
    if (!file || !buffer)
        return 0;
    if (!file->text)
        return std::fread(buffer, 1, size, file->stream);
    // Text mode: CR LF becomes LF; a lone CR stays.
    char* out = static_cast<char*>(buffer);
    size_t n = 0;
    while (n < size) {
        int c = std::fgetc(file->stream);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = std::fgetc(file->stream);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file->stream);
            }
        }
        out[n++] = static_cast<char>(c);
    }
    return n;
}

size_t CrtWrite(const void* data, size_t size, CrtFile* file) {
    if (!file || !data)
        return 0;
    if (FaultHit())
        return 0;
    if (!file->text)
        return std::fwrite(data, 1, size, file->stream);
    const char* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const char* nl = static_cast<const char*>(std::memchr(in + done, '\n', size - done));
        size_t chunk = nl ? static_cast<size_t>(nl - (in + done)) : size - done;
        if (chunk && std::fwrite(in + done, 1, chunk, file->stream) != chunk)
            return done;
        done += chunk;
        if (nl) {
            if (std::fwrite("\r\n", 1, 2, file->stream) != 2)
                return done;
            ++done;
        }
    }
    return done;
}

int CrtSeek(CrtFile* file, long offset, int origin) {
    if (!file)
        return -1;
    int whence = origin == CRT_SEEK_SET ? SEEK_SET : origin == CRT_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return std::fseek(file->stream, offset, whence) == 0 ? 0 : -1;
}

long CrtTell(CrtFile* file) {
    return file ? std::ftell(file->stream) : -1L;
}

int CrtFlush(CrtFile* file) {
    return file && std::fflush(file->stream) == 0 ? 0 : -1;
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
