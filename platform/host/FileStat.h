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

} // namespace winhost::host
