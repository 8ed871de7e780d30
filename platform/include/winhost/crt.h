// The C runtime's file streams on Windows paths. In text mode ("t", the default without
// "b") every "\n" written is stored as CR LF and CR LF reads back as "\n", as the
// platform's runtime does; positions are byte offsets in the file.
#pragma once

#include "winhost/types.h"

#include <cstddef>

namespace winhost {

struct CrtFile;

inline constexpr int CRT_SEEK_SET = 0;
inline constexpr int CRT_SEEK_CUR = 1;
inline constexpr int CRT_SEEK_END = 2;

// Modes as the runtime's fopen takes them: "r", "w", "a", each optionally with "+", and
// "b" or "t". Returns nullptr on failure, with the last error set.
CrtFile* CrtOpen(LPCSTR path, LPCSTR mode);
int CrtClose(CrtFile* file);
size_t CrtRead(void* buffer, size_t size, CrtFile* file);
size_t CrtWrite(const void* data, size_t size, CrtFile* file);
int CrtSeek(CrtFile* file, long offset, int origin);
long CrtTell(CrtFile* file);
int CrtFlush(CrtFile* file);

// The runtime's remove and rename: 0 on success.
int CrtRemove(LPCSTR path);
int CrtRename(LPCSTR oldPath, LPCSTR newPath);

} // namespace winhost
