#include "foundation/File.h"

#include "foundation/LogBlock.h"
#include "foundation/WinVersion.h"
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/resource.h"
#include "winhost/system.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Zorvik::System {
namespace {

using Util::LogBlock;

// The largest section the 95 family's profile functions handle.
constexpr size_t kMaxSection = 32767;

std::string CutBeforeLastBackslash(const std::string& path) {
    size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string AfterLastBackslash(const std::string& path) {
    size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

template <typename Query> std::string Directory(Query query) {
    char buffer[MAX_PATH];
    UINT n = query(buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

void ScheduleOnNt(const char* source, const char* target) {
    DWORD flags =
        winhost::MOVEFILE_DELAY_UNTIL_REBOOT | (target ? winhost::MOVEFILE_REPLACE_EXISTING : 0);
    if (!winhost::MoveFileExA(source, target, flags)) {
        LogBlock log("File::CopyAtReboot");
        log.Write_E("MoveFileEx '%s' to '%s' at reboot failed, %s", source, target ? target : "",
                    File::LastErrorText().c_str());
    }
}

// The 95 family: a line "target=source" (short paths; "NUL" as the target deletes) in the
// "rename" section of wininit.ini, which the system carries out when it starts.
void ScheduleOn9x(const char* source, const char* target) {
    LogBlock log("File::CopyAtReboot");
    std::vector<char> section(kMaxSection, '\0');
    DWORD size = winhost::GetPrivateProfileSectionA(
        "rename", section.data(), static_cast<DWORD>(section.size()), "wininit.ini");
    std::string line = (target ? File::ShortPathName(target) : std::string("NUL")) + "=" +
                       File::ShortPathName(source);
    if (size + line.size() + 2 > kMaxSection) {
        log.Write_E("Failed to write section, size too big");
        return;
    }
    // After the existing lines (each ended by a zero): the new one, its zero and the zero
    // that ends the section.
    std::memcpy(section.data() + size, line.c_str(), line.size() + 1);
    section[size + line.size() + 1] = '\0';
    if (!winhost::WritePrivateProfileSectionA("rename", section.data(), "wininit.ini"))
        log.Write_E("Did not write section");
}

} // namespace

std::string File::ShortPathName(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD n = winhost::GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) {
        LogBlock log("File::ShortPathName");
        log.Write_E("File %s does not exists", path.c_str());
        return path;
    }
    return std::string(buffer, n);
}

HMODULE File::ThisModule() {
    HMODULE module = nullptr;
    winhost::GetModuleHandleExA(winhost::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                    winhost::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&File::ThisModule), &module);
    return module;
}

std::string File::ModulePath() {
    char buffer[MAX_PATH];
    DWORD n = winhost::GetModuleFileNameA(ThisModule(), buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer)
        return "";
    return std::string(buffer, n);
}

std::string File::ModuleDirectory() {
    return CutBeforeLastBackslash(ModulePath());
}

std::string File::ModuleFileName() {
    return AfterLastBackslash(ModulePath());
}

std::string File::WindowsDirectory() {
    return Directory(winhost::GetWindowsDirectoryA);
}

std::string File::SystemDirectory() {
    return Directory(winhost::GetSystemDirectoryA);
}

std::string File::TempDirectory() {
    return Directory([](LPSTR buffer, UINT size) { return winhost::GetTempPathA(size, buffer); });
}

std::string File::UniqueTempName(const std::string& directory, const std::string& prefix) {
    std::string folder = directory.empty() ? TempDirectory() : directory;
    char name[MAX_PATH];
    if (winhost::GetTempFileNameA(folder.c_str(), prefix.empty() ? "~" : prefix.c_str(), 0, name) ==
        0)
        return "";
    // The platform made the file to keep the name unique; the callers want a name that
    // does not exist yet (they add their own extension or copy onto it).
    winhost::DeleteFileA(name);
    return name;
}

File::Version File::GetFileVersion(const std::string& path) {
    Version version;
    DWORD handle = 0;
    DWORD size = winhost::GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return version;
    std::vector<BYTE> record(size);
    void* value = nullptr;
    UINT length = 0;
    if (!winhost::GetFileVersionInfoA(path.c_str(), handle, size, record.data()) ||
        !winhost::VerQueryValueA(record.data(), "\\", &value, &length) ||
        length < sizeof(winhost::VS_FIXEDFILEINFO))
        return version;
    winhost::VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    version.major = winhost::HIWORD(fixed.dwFileVersionMS);
    version.minor = winhost::LOWORD(fixed.dwFileVersionMS);
    version.build = winhost::HIWORD(fixed.dwFileVersionLS);
    version.revision = winhost::LOWORD(fixed.dwFileVersionLS);
    return version;
}

std::string File::FormattedVersion(const char* format) {
    Version v = GetFileVersion(ModulePath());
    char text[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format, static_cast<int>(v.major), static_cast<int>(v.minor),
                  static_cast<int>(v.build), static_cast<int>(v.revision));
#pragma GCC diagnostic pop
    return text;
}

std::string File::FileTimeText(const std::string& path) {
    winhost::CrtFile* file = winhost::CrtOpen(path.c_str(), "rb");
    if (!file)
        return "";
    winhost::CrtClose(file);
    winhost::WIN32_FILE_ATTRIBUTE_DATA data{};
    FILETIME local{};
    SYSTEMTIME time{};
    if (!winhost::GetFileAttributesExA(path.c_str(), winhost::GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & winhost::FILE_ATTRIBUTE_DIRECTORY) ||
        !winhost::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !winhost::FileTimeToSystemTime(&local, &time))
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d,%02d%02d%02d", time.wYear % 100, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond);
    return text;
}

void File::DeleteRecursive(const std::string& folder) {
    if (folder.empty())
        return;
    LogBlock log("File::DeleteRecursive");
    winhost::WIN32_FIND_DATAA data{};
    HANDLE find = winhost::FindFirstFileA((folder + "\\*.*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            bool link = data.dwFileAttributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT;
            bool directory = data.dwFileAttributes & winhost::FILE_ATTRIBUTE_DIRECTORY;
            if (directory && !link) {
                DeleteRecursive(path);
                continue;
            }
            bool deleted = directory ? winhost::RemoveDirectoryA(path.c_str())
                                     : winhost::DeleteFileA(path.c_str());
            if (!deleted)
                log.Write_E("Failed ot delete %s, %s", path.c_str(), LastErrorText().c_str());
        } while (winhost::FindNextFileA(find, &data));
        winhost::FindClose(find);
    }
    if (!winhost::RemoveDirectoryA(folder.c_str()))
        log.Write_E("Failed ot delete %s, %s", folder.c_str(), LastErrorText().c_str());
}

void File::CopyAtReboot(const char* source, const char* target) {
    if (WinVersion::IsNT())
        ScheduleOnNt(source, target);
    else if (WinVersion::IsWin9x())
        ScheduleOn9x(source, target);
}

void File::DeleteAtReboot(const char* path) {
    CopyAtReboot(path, nullptr);
}

bool File::IsAdmin() {
    if (WinVersion::IsWin9x())
        return true;
    // The security privilege is held by administrators only; trying to enable it is the
    // test (and leaves it enabled for the process).
    return winhost::EnableProcessPrivilege("SeSecurityPrivilege") &&
           GetLastError() == ERROR_SUCCESS;
}

void File::RestartWindows() {
    winhost::EnableProcessPrivilege("SeShutdownPrivilege");
    if (!winhost::ExitWindowsEx(winhost::EWX_REBOOT, 0)) {
        LogBlock log("File::RestartWindows");
        log.Write_E("ExitWindowsEx");
    }
}

std::string File::ErrorText(DWORD code) {
    std::string message(winhost::SystemMessage(code));
    while (!message.empty() && std::strchr(" \t\r\n", message.back()))
        message.pop_back();
    char text[1024];
    if (message.empty())
        std::snprintf(text, sizeof text, "err: 0x%X ''", code);
    else
        std::snprintf(text, sizeof text, "err: 0x%X, '%s'", code, message.c_str());
    return text;
}

std::string File::LastErrorText() {
    DWORD error = GetLastError();
    std::string text = ErrorText(error);
    SetLastError(error);
    return text;
}

} // namespace Zorvik::System
