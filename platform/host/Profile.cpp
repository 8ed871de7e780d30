// Sections of initialisation files (.ini): the platform's private profile functions.

#include "host/FileErrors.h"
#include "host/NoThrow.h"
#include "host/TextScan.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace winhost {
namespace {

using host::Trim;

// The file's path on the host: a bare name lives in the Windows directory.
std::optional<std::string> ProfilePath(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::string name = fileName;
    if (name.find_first_of("\\/:") == std::string::npos)
        name = "C:\\Windows\\" + name;
    return host::MapPath(name.c_str());
}

std::vector<std::string> ReadLines(const std::string& hostPath) {
    std::vector<std::string> lines;
    std::ifstream in(hostPath, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The header line of a section, or no value for any other line.
std::optional<std::string> HeaderName(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// The range [first, end) of the section's lines after its header, or first == end == npos.
std::pair<size_t, size_t> FindSection(const std::vector<std::string>& lines,
                                      const std::string& section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = HeaderName(lines[i]);
        if (!name || !AnsiEqualNoCase(*name, section))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && !HeaderName(lines[end]))
            ++end;
        return {i + 1, end};
    }
    return {std::string::npos, std::string::npos};
}

bool WriteLines(const std::string& hostPath, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    std::string temp = hostPath + ".lumo-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        SetLastError(host::FileError(errno, hostPath));
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int error = errno;
    fchmod(fd, 0644);
    close(fd);
    if (ok && rename(temp.c_str(), hostPath.c_str()) == 0)
        return true;
    error = ok ? errno : error;
    unlink(temp.c_str());
    SetLastError(error == ENOSPC ? ERROR_DISK_FULL : host::FileError(error, hostPath));
    return false;
}

} // namespace

static DWORD GetPrivateProfileSectionABody(LPCSTR section, LPSTR buffer, DWORD size,
                                           LPCSTR fileName) {
    if (!section || !buffer || size == 0)
        return host::Fail(ERROR_INVALID_PARAMETER);
    buffer[0] = 0;
    if (size > 1)
        buffer[1] = 0;
    auto host = ProfilePath(fileName);
    if (!host)
        return 0;
    if (host::FileFault())
        return 0;
    std::vector<std::string> lines = ReadLines(*host);
    auto [first, end] = FindSection(lines, section);
    std::string out; // the lines, each ended by a zero
    for (size_t i = first; first != std::string::npos && i < end; ++i) {
        std::string t = Trim(lines[i]);
        if (!t.empty() && t[0] != ';')
            out += t + '\0';
    }
    if (size < 2) {
        return 0;
    }
    if (out.size() + 1 > size) {
        // Too small: as much as fits, ended by two zeros.
        std::memcpy(buffer, out.data(), size - 2);
        buffer[size - 2] = 0;
        buffer[size - 1] = 0;
        return size - 2;
    }
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = 0;
    if (out.empty() && size > 1)
        buffer[1] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(out.empty() ? 0 : out.size());
}

static BOOL WritePrivateProfileSectionABody(LPCSTR section, LPCSTR text, LPCSTR fileName) {
    if (!section)
        return host::Fail(ERROR_INVALID_PARAMETER);
    auto host = ProfilePath(fileName);
    if (!host || host::FileFault())
        return FALSE;
    std::vector<std::string> lines = ReadLines(*host);
    auto [first, end] = FindSection(lines, section);
    std::vector<std::string> body;
    for (const char* p = text; p && *p; p += std::strlen(p) + 1)
        body.push_back(p);
    if (first == std::string::npos) {
        if (!text)
            return TRUE;
        lines.push_back(std::string("[") + section + "]");
        lines.insert(lines.end(), body.begin(), body.end());
    } else if (!text) {
        lines.erase(lines.begin() + static_cast<long>(first) - 1,
                    lines.begin() + static_cast<long>(end));
    } else {
        lines.erase(lines.begin() + static_cast<long>(first),
                    lines.begin() + static_cast<long>(end));
        lines.insert(lines.begin() + static_cast<long>(first), body.begin(), body.end());
    }
    return WriteLines(*host, lines) ? TRUE : FALSE;
}

// The calls themselves: a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY.

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    return host::OrOutOfMemory<DWORD>(
        0, [&] { return GetPrivateProfileSectionABody(section, buffer, size, fileName); });
}

BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR text, LPCSTR fileName) {
    return host::OrOutOfMemory<BOOL>(
        FALSE, [&] { return WritePrivateProfileSectionABody(section, text, fileName); });
}

} // namespace winhost
