#include "host/FileStat.h"

#include "winhost/file.h"

#include <fcntl.h>

namespace winhost::host {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kEpochDifference = 11644473600LL;

} // namespace

DWORD AttributesOf(const struct stat& status, const std::string& name, bool isLink) {
    DWORD attributes = isLink ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
    if (S_ISDIR(status.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (!(status.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    size_t slash = name.find_last_of('/');
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.size() > 1 && leaf[0] == '.' && leaf != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

FILETIME ToFileTime(const timespec& time) {
    ULONGLONG units = static_cast<ULONGLONG>(time.tv_sec + kEpochDifference) * 10000000ULL +
                      static_cast<ULONGLONG>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

LONGLONG ToUnixNanoseconds(const FILETIME& time) {
    LONGLONG units = static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                           time.dwLowDateTime);
    return (units - kEpochDifference * 10000000LL) * 100;
}

EntryTimes TimesOf(const std::string& hostPath, const struct stat& status) {
    EntryTimes times{ToFileTime(status.st_ctim), ToFileTime(status.st_atim),
                     ToFileTime(status.st_mtim)};
    struct statx extended {};
    if (statx(AT_FDCWD, hostPath.c_str(), 0, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME)) {
        timespec birth{static_cast<time_t>(extended.stx_btime.tv_sec),
                       static_cast<long>(extended.stx_btime.tv_nsec)};
        times.creation = ToFileTime(birth);
    }
    return times;
}

} // namespace winhost::host
