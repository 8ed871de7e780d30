// Path forms: short, long and full path names, temporary file names.

#include "host/FileErrors.h"
#include "host/Machine.h"
#include "host/NoThrow.h"
#include "host/ShortNames.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace winhost {
namespace {

std::string CurrentDirectory() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return "C:\\";
    return hosted::ToWindowsPath(cwd);
}

// A path taken apart: "C:" (or "\\server\share" for a network path) and its components,
// with "." and ".." resolved.
struct SplitPath {
    std::string root;
    std::vector<std::string> parts;
    bool trailingSeparator = false;

    std::string Join() const {
        std::string out = root + "\\";
        for (size_t i = 0; i < parts.size(); ++i)
            out += (i ? "\\" : "") + parts[i];
        if (trailingSeparator && !parts.empty())
            out += "\\";
        return out;
    }
};

SplitPath Split(const std::string& input) {
    std::string path = input;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    SplitPath split;
    std::string rest;
    if (path.rfind("\\\\", 0) == 0 && path.rfind("\\\\?\\", 0) != 0) {
        // \\server\share\... keeps its server and share.
        size_t share = path.find('\\', 2);
        size_t end = share == std::string::npos ? std::string::npos : path.find('\\', share + 1);
        split.root = path.substr(0, end);
        rest = end == std::string::npos ? "" : path.substr(end);
    } else {
        if (path.rfind("\\\\?\\", 0) == 0)
            path = path.substr(4);
        std::string cwd = CurrentDirectory();
        if (path.size() >= 2 && path[1] == ':') {
            split.root = std::string(1, AnsiUpper(path[0])) + ":";
            rest = path.substr(2);
            if (rest.empty() || rest[0] != '\\') // "C:name": relative to that drive
                rest = (AnsiUpper(cwd[0]) == split.root[0] ? cwd.substr(2) : "") + "\\" + rest;
        } else if (!path.empty() && path[0] == '\\') {
            split.root = cwd.substr(0, 2);
            rest = path;
        } else {
            split.root = cwd.substr(0, 2);
            rest = cwd.substr(2) + "\\" + path;
        }
    }
    split.trailingSeparator = !rest.empty() && rest.back() == '\\';
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t end = rest.find('\\', pos);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!split.parts.empty())
                split.parts.pop_back();
            continue;
        }
        split.parts.push_back(part);
    }
    return split;
}

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Walks an existing path component by component and gives each one in the form that
// form() chooses from the host folder, the host entry and the name as given.
template <typename Form> DWORD Rewrite(LPCSTR path, LPSTR buffer, DWORD size, Form form) {
    if (!path)
        return host::Fail(ERROR_INVALID_PARAMETER);
    SplitPath split = Split(path);
    auto hostRoot = hosted::ToHostPath(split.root + "\\");
    if (!hostRoot) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string hostFolder = *hostRoot;
    for (size_t i = 0; i < split.parts.size(); ++i) {
        std::string entry = host::ResolveComponent(hostFolder, AnsiToUtf8(split.parts[i]));
        std::string hostPath = (hostFolder == "/" ? "" : hostFolder) + "/" + entry;
        struct stat st {};
        if (lstat(hostPath.c_str(), &st) != 0) {
            SetLastError(i + 1 == split.parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return 0;
        }
        split.parts[i] = form(hostFolder, entry, split.parts[i]);
        hostFolder = hostPath;
    }
    return CopyOut(split.Join(), buffer, size);
}

std::atomic<unsigned> theTempCounter{0};

} // namespace

static DWORD GetShortPathNameABody(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    return Rewrite(
        longPath, shortPath, size,
        [](const std::string& folder, const std::string& entry, const std::string& given) {
            return host::IsShortName(given) ? given : host::ShortNameOf(folder, entry);
        });
}

static DWORD GetLongPathNameABody(LPCSTR shortPath, LPSTR longPath, DWORD size) {
    return Rewrite(shortPath, longPath, size,
                   [](const std::string&, const std::string& entry, const std::string&) {
                       return Utf8ToAnsi(entry);
                   });
}

static DWORD GetFullPathNameABody(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (!path || !*path)
        return host::Fail(ERROR_INVALID_NAME);
    std::string full = Split(path).Join();
    DWORD result = CopyOut(full, buffer, size);
    if (filePart && result == full.size()) {
        size_t cut = full.find_last_of('\\');
        *filePart = cut + 1 < full.size() ? buffer + cut + 1 : nullptr;
    }
    return result;
}

static UINT GetTempFileNameABody(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!folder || !tempFileName)
        return host::Fail(ERROR_INVALID_PARAMETER);
    auto hostFolder = host::MapPath(folder);
    if (!hostFolder)
        return 0;
    struct stat st {};
    if (stat(hostFolder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return host::Fail(ERROR_DIRECTORY);
    if (host::FileFault())
        return 0;
    std::string base = folder;
    if (!base.empty() && base.back() != '\\' && base.back() != '/')
        base += "\\";
    base += std::string(prefix ? prefix : "").substr(0, 3);
    auto name = [&](unsigned n) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", n & 0xFFFF);
        return base + hex + ".TMP";
    };
    if (base.size() + 8 >= MAX_PATH)
        return host::Fail(ERROR_BUFFER_OVERFLOW);
    if (unique != 0) {
        std::string text = name(unique);
        std::memcpy(tempFileName, text.c_str(), text.size() + 1);
        return unique & 0xFFFF;
    }
    unsigned start = (GetTickCount() + theTempCounter.fetch_add(1) * 7919u) & 0xFFFF;
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        unsigned n = (start + i) % 0xFFFF + 1; // 1 to 0xFFFF: 0 is the failure result
        std::string text = name(n);
        auto host = hosted::ToHostPath(text);
        if (!host)
            return host::Fail(ERROR_PATH_NOT_FOUND);
        // The folder may be shared with other users (the machine's Temp): the name is
        // taken only where nobody has put anything, and the file is its maker's alone.
        int fd = open(host->c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            std::memcpy(tempFileName, text.c_str(), text.size() + 1);
            return n;
        }
        if (errno != EEXIST)
            return host::Fail(host::FileError(errno, *host));
    }
    return host::Fail(ERROR_FILE_EXISTS);
}

// The calls themselves: a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY.

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    return host::OrOutOfMemory<DWORD>(
        0, [&] { return GetShortPathNameABody(longPath, shortPath, size); });
}

DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size) {
    return host::OrOutOfMemory<DWORD>(
        0, [&] { return GetLongPathNameABody(shortPath, longPath, size); });
}

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    return host::OrOutOfMemory<DWORD>(
        0, [&] { return GetFullPathNameABody(path, size, buffer, filePart); });
}

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    return host::OrOutOfMemory<UINT>(
        0, [&] { return GetTempFileNameABody(folder, prefix, unique, tempFileName); });
}

} // namespace winhost
