// Reads one section of an ELF file by name, from the file's section headers, without
// loading or running anything of it.
#pragma once

#include "winhost/types.h"

#include <string>

namespace winhost::host {

// The bytes of the named section: ERROR_SUCCESS; ERROR_BAD_EXE_FORMAT when the file is
// not a 64-bit little-endian ELF file or its headers are damaged;
// ERROR_RESOURCE_DATA_NOT_FOUND when it has no such section; file errors otherwise.
DWORD ReadElfSection(const std::string& hostPath, const std::string& name, std::string* bytes);

// The same on bytes already in memory (for the fuzz target and tests).
DWORD ElfSectionOf(const std::string& file, const std::string& name, std::string* bytes);

} // namespace winhost::host
