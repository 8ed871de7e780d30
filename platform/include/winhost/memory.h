// File mappings backed by the machine's shared memory (the page file): a block of memory
// of a given size, named so that every process of the machine maps the same bytes, or
// unnamed for the process alone. A named mapping follows the rules of named objects in
// winhost/sync.h: machine-wide, alive while any process holds a handle or a view,
// ERROR_ALREADY_EXISTS when it was there before, protected by its security descriptor.
#pragma once

#include "winhost/handle.h"
#include "winhost/types.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;

inline constexpr DWORD FILE_MAP_COPY = 0x0001;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

namespace winhost {

// Only the page file backs mappings here: file must be INVALID_HANDLE_VALUE (anything else
// is ERROR_NOT_SUPPORTED) and the size above 0 (ERROR_INVALID_PARAMETER). A mapping that
// exists already keeps its own size. The new memory is zero.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
// ERROR_FILE_NOT_FOUND when there is no mapping of that name.
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

// A view of bytes (0: up to the end) from the offset, which must be a multiple of 65536
// (ERROR_MAPPED_ALIGNMENT); beyond the end is ERROR_ACCESS_DENIED. FILE_MAP_WRITE or
// FILE_MAP_ALL_ACCESS give a writable view, FILE_MAP_READ a read-only one. A view keeps its
// mapping alive after the handle is closed.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T numberOfBytesToMap);
// ERROR_INVALID_ADDRESS for an address that does not begin a view of this process.
BOOL UnmapViewOfFile(LPCVOID baseAddress);

} // namespace winhost
