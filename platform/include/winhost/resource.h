// Resources of modules: the version record and the string table. They are read from the
// module's file, so any module file can be asked without loading or running it.
#pragma once

#include "winhost/types.h"

namespace winhost {

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

// The fixed part of a version record: versions as two DWORDs each, the most significant
// one holding major (high word) and minor (low word), the least significant one build
// and revision.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

inline constexpr WORD HIWORD(DWORD value) {
    return static_cast<WORD>(value >> 16);
}
inline constexpr WORD LOWORD(DWORD value) {
    return static_cast<WORD>(value & 0xFFFF);
}

// The size of a file's version record, 0 when it has none (ERROR_RESOURCE_TYPE_NOT_FOUND;
// ERROR_BAD_EXE_FORMAT for a file that is no module; ERROR_FILE_NOT_FOUND ...). *handle is
// set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);

// Copies the version record (at most size bytes) into data.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);

// Looks a value up in a version record that GetFileVersionInfoA filled:
//   "\"                                   the VS_FIXEDFILEINFO
//   "\VarFileInfo\Translation"           language and code page, two WORDs
//   "\StringFileInfo\040904E4\FileVersion" a text (CompanyName, FileDescription,
//                                        FileVersion, InternalName, LegalCopyright,
//                                        OriginalFilename, ProductName, ProductVersion)
// *value points into the record; *length is the value's size in bytes (texts: characters
// with the terminating zero). FALSE when the value is not there.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);

// Copies string id of a loaded module's string table (null: the program) into buffer,
// cut to bufferMax - 1 characters, and returns its length; 0 when the module has no such
// string (ERROR_RESOURCE_NAME_NOT_FOUND) or no string table
// (ERROR_RESOURCE_TYPE_NOT_FOUND).
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax);

} // namespace winhost
