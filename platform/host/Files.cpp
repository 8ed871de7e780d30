// Files and folders on the machine's drives.

#include "host/Clock.h"
#include "host/FileErrors.h"
#include "host/FileStat.h"
#include "host/NoThrow.h"
#include "host/Restart.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost {
namespace {

using host::Fail;
using host::FileError;

bool IsReadOnly(const struct stat& status) {
    return !(status.st_mode & S_IWUSR);
}

bool IsLink(const std::string& hostPath) {
    struct stat st {};
    return lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LeafOf(LPCSTR windowsPath) {
    std::string path = windowsPath;
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Copies the bytes of an open file into a new file of the target's folder and puts that
// in the target's place: as a whole, so that no reader ever sees half a file and a
// process that has the old file mapped keeps its copy.
BOOL CopyInto(int in, const struct stat& source, const std::string& target, bool failIfExists) {
    std::string temp = host::HostParent(target) + "/.lumo-copy-XXXXXX";
    int out = mkstemp(temp.data());
    if (out < 0)
        return Fail(FileError(errno, target));
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        ssize_t written = 0;
        while (n > 0 && written < n) {
            ssize_t w = write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                n = -1;
                break;
            }
            written += w;
        }
        if (n < 0) {
            int error = errno;
            close(out);
            unlink(temp.c_str());
            return Fail(error == ENOSPC ? ERROR_DISK_FULL : FileError(error, target));
        }
    }
    fchmod(out, source.st_mode & 07777);
    timespec times[2] = {source.st_atim, source.st_mtim};
    futimens(out, times);
    close(out);
    int result =
        failIfExists ? link(temp.c_str(), target.c_str()) : rename(temp.c_str(), target.c_str());
    int error = errno;
    if (failIfExists || result != 0)
        unlink(temp.c_str()); // the link's second name, or the copy that could not be placed
    if (result != 0)
        return Fail(error == EEXIST ? ERROR_FILE_EXISTS : FileError(error, target));
    return TRUE;
}

BOOL CopyHostFile(const std::string& from, const std::string& to, bool failIfExists) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(FileError(errno, from));
    struct stat source {};
    fstat(in, &source);
    BOOL ok = FALSE;
    struct stat target {};
    bool targetExists = stat(to.c_str(), &target) == 0;
    if (S_ISDIR(source.st_mode))
        ok = Fail(ERROR_ACCESS_DENIED);
    else if (targetExists && failIfExists)
        ok = Fail(ERROR_FILE_EXISTS);
    else if (targetExists && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
        ok = Fail(ERROR_SHARING_VIOLATION);
    else if (targetExists && (S_ISDIR(target.st_mode) || IsReadOnly(target)))
        ok = Fail(ERROR_ACCESS_DENIED);
    else
        ok = CopyInto(in, source, to, failIfExists);
    close(in);
    return ok;
}

// rename() that refuses an existing target atomically unless replacing is allowed.
int RenameEntry(const std::string& from, const std::string& to, bool replace) {
    if (replace)
        return rename(from.c_str(), to.c_str());
    int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system without the flag: check, then rename.
        struct stat st {};
        if (lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        result = rename(from.c_str(), to.c_str());
    }
    return result;
}

} // namespace

static DWORD GetFileAttributesABody(LPCSTR path) {
    auto host = host::MapPath(path);
    if (!host)
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (stat(host->c_str(), &st) != 0) {
        SetLastError(FileError(errno, *host));
        return INVALID_FILE_ATTRIBUTES;
    }
    return host::AttributesOf(st, *host, IsLink(*host));
}

static BOOL GetFileAttributesExABody(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info)
        return Fail(ERROR_INVALID_PARAMETER);
    auto host = host::MapPath(path);
    if (!host)
        return FALSE;
    struct stat st {};
    if (stat(host->c_str(), &st) != 0)
        return Fail(FileError(errno, *host));
    host::DescribeEntry(*host, st, *host, IsLink(*host),
                        static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info));
    return TRUE;
}

static BOOL CreateDirectoryABody(LPCSTR path) {
    auto host = host::MapPath(path);
    if (!host || host::FileFault())
        return FALSE;
    if (mkdir(host->c_str(), 0777) != 0)
        return Fail(FileError(errno, *host));
    return TRUE;
}

static BOOL RemoveDirectoryABody(LPCSTR path) {
    auto host = host::MapPath(path);
    if (!host || host::FileFault())
        return FALSE;
    struct stat st {};
    if (lstat(host->c_str(), &st) != 0)
        return Fail(FileError(errno, *host));
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes as a junction goes: the link, not what it points to.
        struct stat target {};
        if (stat(host->c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return Fail(ERROR_DIRECTORY);
        return unlink(host->c_str()) == 0 ? TRUE : Fail(FileError(errno, *host));
    }
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    if (rmdir(host->c_str()) != 0)
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : FileError(errno, *host));
    return TRUE;
}

static BOOL DeleteFileABody(LPCSTR path) {
    auto host = host::MapPath(path);
    if (!host || host::FileFault())
        return FALSE;
    struct stat st {};
    if (lstat(host->c_str(), &st) != 0)
        return Fail(FileError(errno, *host));
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st)))
        return Fail(ERROR_ACCESS_DENIED);
    if (unlink(host->c_str()) != 0)
        return Fail(FileError(errno, *host));
    return TRUE;
}

static BOOL CopyFileABody(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
    auto from = host::MapPath(existingPath);
    if (!from)
        return FALSE;
    auto to = host::MapPath(newPath);
    if (!to || host::FileFault())
        return FALSE;
    return CopyHostFile(*from, *to, failIfExists);
}

static BOOL MoveFileExABody(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return host::ScheduleAtRestart(existingPath, newPath, flags);
    if (!newPath)
        return Fail(ERROR_INVALID_PARAMETER);
    auto from = host::MapPath(existingPath);
    if (!from)
        return FALSE;
    auto to = host::MapPath(newPath);
    if (!to || host::FileFault())
        return FALSE;
    struct stat source {};
    if (lstat(from->c_str(), &source) != 0)
        return Fail(FileError(errno, *from));
    if (*to == *from) {
        // The target names the source itself, perhaps spelt in another case: a rename
        // that changes the case of the name.
        *to = host::HostParent(*from) + "/" + AnsiToUtf8(LeafOf(newPath));
        if (*to == *from)
            return TRUE;
        return rename(from->c_str(), to->c_str()) == 0 ? TRUE : Fail(FileError(errno, *to));
    }
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    struct stat target {};
    if (lstat(to->c_str(), &target) == 0) {
        if (!replace)
            return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode) || IsReadOnly(target))
            return Fail(ERROR_ACCESS_DENIED);
    }
    if (RenameEntry(*from, *to, replace) == 0)
        return TRUE;
    if (errno == EEXIST)
        return Fail(ERROR_ALREADY_EXISTS);
    if (errno != EXDEV)
        return Fail(FileError(errno, *to));
    if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(source.st_mode))
        return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyHostFile(*from, *to, !replace))
        return FALSE;
    if (unlink(from->c_str()) != 0)
        return Fail(FileError(errno, *from));
    return TRUE;
}

BOOL MoveFileA(LPCSTR existingPath, LPCSTR newPath) {
    return MoveFileExA(existingPath, newPath, MOVEFILE_COPY_ALLOWED);
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    if (!fileTime || !localFileTime)
        return Fail(ERROR_INVALID_PARAMETER);
    time_t now = std::time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    LONGLONG units = static_cast<LONGLONG>(
        (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime);
    units += static_cast<LONGLONG>(parts.tm_gmtoff) * 10000000LL;
    localFileTime->dwLowDateTime = static_cast<DWORD>(units);
    localFileTime->dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(units) >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (!fileTime || !systemTime || (fileTime->dwHighDateTime & 0x80000000))
        return Fail(ERROR_INVALID_PARAMETER);
    LONGLONG ns = host::ToUnixNanoseconds(*fileTime);
    LONGLONG seconds = ns >= 0 ? ns / 1000000000LL : -((-ns + 999999999LL) / 1000000000LL);
    LONGLONG rest = ns - seconds * 1000000000LL;
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    if (!gmtime_r(&t, &parts))
        return Fail(ERROR_INVALID_PARAMETER);
    *systemTime = host::SystemTimeOf(parts, static_cast<WORD>(rest / 1000000));
    return TRUE;
}

// The calls themselves: a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY.

DWORD GetFileAttributesA(LPCSTR path) {
    return host::OrOutOfMemory<DWORD>(INVALID_FILE_ATTRIBUTES,
                                      [&] { return GetFileAttributesABody(path); });
}

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    return host::OrOutOfMemory<BOOL>(FALSE,
                                     [&] { return GetFileAttributesExABody(path, level, info); });
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    return host::OrOutOfMemory<BOOL>(FALSE, [&] { return CreateDirectoryABody(path); });
}

BOOL RemoveDirectoryA(LPCSTR path) {
    return host::OrOutOfMemory<BOOL>(FALSE, [&] { return RemoveDirectoryABody(path); });
}

BOOL DeleteFileA(LPCSTR path) {
    return host::OrOutOfMemory<BOOL>(FALSE, [&] { return DeleteFileABody(path); });
}

BOOL CopyFileA(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists) {
    return host::OrOutOfMemory<BOOL>(
        FALSE, [&] { return CopyFileABody(existingPath, newPath, failIfExists); });
}

BOOL MoveFileExA(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
    return host::OrOutOfMemory<BOOL>(FALSE,
                                     [&] { return MoveFileExABody(existingPath, newPath, flags); });
}

} // namespace winhost
