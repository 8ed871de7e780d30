// Files and folders: the platform's file functions with their results and error numbers,
// on Windows paths ("C:\Windows\System32\RUZERAR.LOG"; short 8.3 names are accepted
// wherever a path is). The C runtime's file streams are in winhost/crt.h.
#pragma once

#include "winhost/types.h"

namespace winhost {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// Attributes of a file or folder; INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when there is none. A file without write permission reads as
// FILE_ATTRIBUTE_READONLY; names beginning with "." as FILE_ATTRIBUTE_HIDDEN; a symbolic
// link has FILE_ATTRIBUTE_REPARSE_POINT besides the attributes of what it points to, as
// a junction has (deleting it with DeleteFileA removes the link, not what it points to).
DWORD GetFileAttributesA(LPCSTR path);

// Attributes, times (FILETIME: 100 ns units since 1601, UTC) and size in one call.
BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
// Removes an empty folder: ERROR_DIR_NOT_EMPTY otherwise, ERROR_DIRECTORY for a file.
BOOL RemoveDirectoryA(LPCSTR path);
// Deletes a file: ERROR_ACCESS_DENIED for a folder or a read-only file.
BOOL DeleteFileA(LPCSTR path);

// Copies a file with its last-write time. With failIfExists an existing target gives
// ERROR_FILE_EXISTS. The target is replaced as a whole, never rewritten in place, so a
// process that has the old file loaded keeps running on it.
BOOL CopyFileA(LPCSTR existingPath, LPCSTR newPath, BOOL failIfExists);

// Moves or renames a file or folder. An existing target needs MOVEFILE_REPLACE_EXISTING
// (ERROR_ALREADY_EXISTS otherwise); a move to another file system needs
// MOVEFILE_COPY_ALLOWED (ERROR_NOT_SAME_DEVICE otherwise). MOVEFILE_DELAY_UNTIL_REBOOT
// records the move (a null target: the deletion) for the machine's next restart, as the
// NT line records it: an administrator's call only (ERROR_ACCESS_DENIED otherwise); the
// 95 family does not have it (ERROR_CALL_NOT_IMPLEMENTED) and uses wininit.ini instead.
BOOL MoveFileExA(LPCSTR existingPath, LPCSTR newPath, DWORD flags);
BOOL MoveFileA(LPCSTR existingPath, LPCSTR newPath);

// Lists the entries of a folder that match the pattern's last component ("*", "*.*",
// "?" and literal characters, without regard to case; "*.*" matches every name). A
// folder other than a drive's root lists "." and ".." first, as the platform does.
// FindFirstFileA gives INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND when nothing matches;
// FindNextFileA gives FALSE and ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// A file time in the local time zone: shifted by the zone's current offset from UTC, as
// the platform does (so a summer time stamp read in winter is an hour off there too).
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// Path forms. Each returns the length copied without the zero, or the size needed with
// the zero when the buffer is too small, or 0 on failure (last error set).
// The short form of an existing path: every component in its 8.3 form. Short names are
// stable and resolve back to the same entry through every path function.
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);
// The long form of an existing path: every component as the folder spells it.
DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size);
// The absolute form of a path (nothing needs to exist); *filePart, when asked for,
// points at the last component inside the buffer.
DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);

// A temporary file name "<folder>\<up to 3 prefix characters><4 hex digits>.TMP". With
// unique 0 the number is chosen so that the file does not exist yet, and the file is
// created empty (so the name stays unique); otherwise the name is only formed. Returns
// the number used, 0 on failure (ERROR_DIRECTORY when the folder does not exist).
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR tempFileName);

// Sections of initialisation files (a file name without a folder is taken in the Windows
// directory). GetPrivateProfileSectionA copies the section's lines as "key=value" texts,
// each ended by a zero, with one more zero at the end, and returns the count of
// characters without that last zero (size - 2 when the buffer is too small).
// WritePrivateProfileSectionA replaces the section by the given lines (the same form);
// null lines delete the section. The file is created when missing.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName);
BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR lines, LPCSTR fileName);

} // namespace winhost
