// The registry, through its 8-bit functions: texts in and out are in the machine's ANSI
// code page; inside, names and string data are UTF-16 as the platform keeps them.
//
// Results are the platform's error numbers (ERROR_SUCCESS on success), returned rather
// than left as the last error, as the registry functions do. Key names compare without
// regard to case; sub-keys enumerate ordered by name without regard to case, values in
// the order they were first written. A path is split at backslashes, empty components
// dropped. Writes below HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS and
// HKEY_CURRENT_CONFIG need an administrator (IsUserAdmin); HKEY_CURRENT_USER is the
// calling user's own.
#pragma once

#include "winhost/security.h"
#include "winhost/types.h"

// The predefined keys, sign-extended to pointer width as the platform defines them.
inline const HKEY HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<LONG_PTR>(LONG(0x80000000)));
inline const HKEY HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<LONG_PTR>(LONG(0x80000001)));
inline const HKEY HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<LONG_PTR>(LONG(0x80000002)));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(LONG(0x80000003)));
inline const HKEY HKEY_PERFORMANCE_DATA =
    reinterpret_cast<HKEY>(static_cast<LONG_PTR>(LONG(0x80000004)));
inline const HKEY HKEY_CURRENT_CONFIG =
    reinterpret_cast<HKEY>(static_cast<LONG_PTR>(LONG(0x80000005)));

// Access rights of a key.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_WRITE =
    (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_ALL_ACCESS =
    (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
     KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
    ~SYNCHRONIZE;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr DWORD REG_QWORD = 11;

// Options and dispositions of RegCreateKeyExA. Volatile keys are not offered.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// One value for RegSetKeyValuesA: its name, type and data as RegSetValueExA takes them.
struct REG_KEY_VALUE_A {
    LPCSTR name;
    DWORD type;
    const BYTE* data;
    DWORD size;
};

namespace winhost {

// Opens a sub-key (an empty or null path opens a new handle on the key itself).
// ERROR_FILE_NOT_FOUND when missing; ERROR_ACCESS_DENIED when write rights are asked
// below an administrators' root by an ordinary user.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);

// Opens a sub-key, creating it and the keys on its way when missing. The class is kept
// by no key; the security attributes are checked for form and otherwise the key's own.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                     LPDWORD disposition);

LONG RegCloseKey(HKEY key);

// The index-th sub-key's name. nameSize is in characters: the buffer's size on entry,
// the name's length without its zero on return. ERROR_MORE_DATA when the buffer cannot
// hold the name and its zero, ERROR_NO_MORE_ITEMS past the last one.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classSize, FILETIME* lastWriteTime);

// The index-th value: its name (nameSize in characters, as above), its type and data
// (dataSize in bytes; with no data buffer, only the size is told). ERROR_MORE_DATA with
// the needed size in *dataSize when the data buffer is too small.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);

// A value's type and data (a null or empty name is the key's default value).
// ERROR_FILE_NOT_FOUND when missing; ERROR_MORE_DATA with the needed size in *dataSize.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

// Counts and longest lengths of a key: sub-keys, their longest name (characters, no
// zero), values, their longest name (characters, no zero) and longest data (bytes).
LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, FILETIME* lastWriteTime);

// Writes a value. String types take 8-bit text and keep it as UTF-16; dataSize counts
// the bytes given, the terminating zero included when the caller includes it.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);

LONG RegDeleteValueA(HKEY key, LPCSTR valueName);

// Deletes a sub-key that has no sub-keys of its own (ERROR_ACCESS_DENIED otherwise, as
// the platform refuses it).
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);

// Our own helper, not a function of the platform: gives a sub-key (created, with the keys
// on its way, when missing, as RegCreateKeyExA does) these values, as one change of the
// registry: another process finds all of them or none. Values the key holds already with
// the same type and data are left as they are; when the key holds them all, nothing is
// written. An empty or null sub-key is the key itself. On Windows: RegCreateKeyExA, then
// RegSetValueExA for each value.
LONG RegSetKeyValuesA(HKEY key, LPCSTR subKey, const REG_KEY_VALUE_A* values, DWORD count,
                      const SECURITY_ATTRIBUTES* security);

} // namespace winhost
