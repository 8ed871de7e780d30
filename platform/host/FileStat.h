// Host file status in the platform's terms: attributes and file times.
#pragma once

#include "winhost/types.h"

#include <string>
#include <sys/stat.h>

namespace winhost::host {

// The attributes of an entry with this status (of what it points to, for a link) and
// host name.
DWORD AttributesOf(const struct stat& status, const std::string& name, bool isLink);

// A host time as a FILETIME (100 ns units since 1601-01-01 UTC).
FILETIME ToFileTime(const timespec& time);
LONGLONG ToUnixNanoseconds(const FILETIME& time);

// Times of an entry: creation (the birth time where the file system keeps one, else the
// last change), last access and last write.
struct EntryTimes {
    FILETIME creation, access, write;
};
EntryTimes TimesOf(const std::string& hostPath, const struct stat& status);

// The attributes, times and size of an entry, into either record of the platform that
// carries them (WIN32_FILE_ATTRIBUTE_DATA, WIN32_FIND_DATAA): status is of what a link
// points to, name the host name (or path) that the hidden attribute is read from.
template <class Record>
void DescribeEntry(const std::string& hostPath, const struct stat& status, const std::string& name,
                   bool isLink, Record* record) {
    EntryTimes times = TimesOf(hostPath, status);
    record->dwFileAttributes = AttributesOf(status, name, isLink);
    record->ftCreationTime = times.creation;
    record->ftLastAccessTime = times.access;
    record->ftLastWriteTime = times.write;
    ULONGLONG size = S_ISDIR(status.st_mode) ? 0 : static_cast<ULONGLONG>(status.st_size);
    record->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    record->nFileSizeLow = static_cast<DWORD>(size);
}

} // namespace winhost::host
