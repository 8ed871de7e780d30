// Files and the system's paths as the system's classes need them: the module's own path
// and version, the Windows folders, file times, recursive deletion, replacing and deleting
// files at the next restart (on every Windows family), the administrator test, the
// restart itself, and the text of a system error. All paths are 8-bit Windows paths.
#pragma once

#include "winhost/types.h"

#include <string>

namespace Zorvik::System {

class File {
public:
    struct Version {
        unsigned major = 0, minor = 0, build = 0, revision = 0;
        bool operator==(const Version&) const = default;
    };

    // The short (8.3) form of a path; the path unchanged (and logged) when the system
    // gives none.
    static std::string ShortPathName(const std::string& path);

    // The module that holds this code (RUZERAR.DLL, or the program it is linked into).
    static HMODULE ThisModule();
    // Its full path (at most 260 characters; empty on failure), the path cut before its
    // last backslash (empty when there is none), and the part after that backslash.
    static std::string ModulePath();
    static std::string ModuleDirectory();
    static std::string ModuleFileName();

    static std::string WindowsDirectory();
    static std::string SystemDirectory();
    // Ends with a backslash.
    static std::string TempDirectory();
    // A file name that does not exist yet: directory (empty: the temporary directory) +
    // prefix (empty: "~") + a number.
    static std::string UniqueTempName(const std::string& directory, const std::string& prefix);

    // The file version of a file's version record; all 0 when it has none.
    static Version GetFileVersion(const std::string& path);
    // This module's file version printed with the format (four int arguments:
    // major, minor, build, revision), as in "%01d.%02d.%01d.%03d".
    static std::string FormattedVersion(const char* format);
    // The file's last modification time in local time as "%y%m%d,%H%M%S"; empty when the
    // file cannot be opened.
    static std::string FileTimeText(const std::string& path);

    // Deletes a folder with everything in it; what cannot be deleted is logged and
    // skipped. A link inside is removed as a link: what it points to is left alone.
    static void DeleteRecursive(const std::string& folder);

    // Moves source onto target at the next restart (a null target: deletes source then).
    static void CopyAtReboot(const char* source, const char* target);
    static void DeleteAtReboot(const char* path);

    // Whether the caller is an administrator (always on the 95 family).
    static bool IsAdmin();
    // Asks the system to restart.
    static void RestartWindows();

    // "err: 0x%X, '%s'" with the system's message for the code (without its trailing
    // blanks and line breaks), or "err: 0x%X ''" when it has none.
    static std::string ErrorText(DWORD code);
    // The same for the thread's last error, which it leaves unchanged.
    static std::string LastErrorText();
};

} // namespace Zorvik::System
