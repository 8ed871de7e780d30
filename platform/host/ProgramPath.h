// Where the program of a new process is.
#pragma once

#include "winhost/types.h"

#include <string>

namespace winhost::host {

// The host path of an executable program named as CreateProcessA takes it: a Windows path
// (C:\..., Z:\..., relative to the current directory), a host path (/...), or a name
// without a folder, looked for in the folder of the running program, the current
// directory, the system directory, the Windows directory and the host's PATH. Each place
// is tried with the name as given, then with ".exe" when the name has no extension.
// On failure the platform's error is stored in *error (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED) and the result is empty.
std::string FindProgram(const std::string& name, DWORD* error);

} // namespace winhost::host
