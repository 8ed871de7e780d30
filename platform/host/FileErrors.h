// Host file-system failures as the platform's error numbers, and the path mapping that
// every file function starts with.
#pragma once

#include "winhost/types.h"

#include <optional>
#include <string>

namespace winhost::host {

// The platform's error for a host errno of a file operation on hostPath: a missing entry
// is ERROR_FILE_NOT_FOUND when its folder exists, else ERROR_PATH_NOT_FOUND.
DWORD FileError(int hostErrno, const std::string& hostPath);

// The host path of a Windows path, or none with the last error set (ERROR_PATH_NOT_FOUND,
// ERROR_BAD_NETPATH for a network path, ERROR_INVALID_PARAMETER for a null path).
std::optional<std::string> MapPath(LPCSTR windowsPath);

// Sets the last error and returns FALSE, for the many failure exits of the file functions.
BOOL Fail(DWORD error);

// True when the fault point "file.op" fails this call; the last error is then set.
bool FileFault();

// The folder part of a host path ("/" for an entry of the root).
std::string HostParent(const std::string& hostPath);

} // namespace winhost::host
