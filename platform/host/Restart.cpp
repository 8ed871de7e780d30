// What waits for the machine's next restart: the shutdown request and the file moves and
// deletions scheduled for it, recorded where the platform records them.

#include "host/Restart.h"

#include "host/FileErrors.h"
#include "host/SharedFiles.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/registry.h"
#include "winhost/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace winhost::host {
namespace {

constexpr const char* kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingValue = "PendingFileRenameOperations";
constexpr const char* kObjectPrefix = "\\??\\";

// Holds the machine-wide lock of the pending operations while they are read and written
// back, so that two processes scheduling at once both get their entries in. Only the
// administrators schedule, so only they can open the lock (and nobody else hold it).
class PendingLock {
public:
    PendingLock() {
        std::string path = hosted::RunFolder() + "/pending-renames.lock";
        std::string problem;
        if (OpenOrMake(path, O_RDONLY, kAdministratorsLock, &myFd, &problem) != 0) {
            myFd = -1;
            return;
        }
        while (flock(myFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(myFd);
                myFd = -1;
                return;
            }
        }
    }
    ~PendingLock() {
        if (myFd >= 0)
            close(myFd); // releases the lock
    }
    PendingLock(const PendingLock&) = delete;
    PendingLock& operator=(const PendingLock&) = delete;
    bool Held() const { return myFd >= 0; }

private:
    int myFd = -1;
};

bool IsNtLine() {
    const hosted::OsInfo* os = hosted::FindSystem(hosted::Config().os);
    return !os || os->platformId == VER_PLATFORM_WIN32_NT;
}

// The value's texts: each stored with a zero after it, and one more zero at the end.
LONG ReadPending(HKEY key, std::vector<std::string>* texts) {
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string data(size, '\0');
    rc = RegQueryValueExA(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    data.resize(size);
    if (!data.empty() && data.back() == '\0')
        data.pop_back(); // the zero that ends the list
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\0', pos);
        if (end == std::string::npos)
            end = data.size();
        texts->push_back(data.substr(pos, end - pos));
        pos = end + 1;
    }
    return ERROR_SUCCESS;
}

LONG WritePending(HKEY key, const std::vector<std::string>& texts) {
    std::string data;
    for (const std::string& t : texts)
        data += t + '\0';
    data += '\0';
    return RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

std::string FullPath(LPCSTR path) {
    char buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path, sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(path);
}

std::string StripObjectPrefix(std::string path) {
    if (path.rfind(kObjectPrefix, 0) == 0)
        path = path.substr(std::strlen(kObjectPrefix));
    return path;
}

std::string ErrorLine(DWORD error) {
    std::string text(SystemMessage(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    char line[64];
    std::snprintf(line, sizeof line, "error %u", error);
    return std::string(line) + (text.empty() ? "" : ": " + text);
}

std::string WininitPath() {
    return "C:\\Windows\\wininit.ini";
}

std::vector<hosted::RestartOperation> WininitOperations() {
    std::vector<hosted::RestartOperation> operations;
    std::vector<char> section(65536, '\0');
    DWORD n = GetPrivateProfileSectionA("rename", section.data(),
                                        static_cast<DWORD>(section.size()), WininitPath().c_str());
    for (const char* line = section.data(); line < section.data() + n;
         line += std::strlen(line) + 1) {
        std::string text = line;
        size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        std::string target = text.substr(0, eq), source = text.substr(eq + 1);
        bool deletion = target == "NUL" || target == "nul";
        operations.push_back({source, deletion ? "" : target, true, "wininit.ini"});
    }
    return operations;
}

std::vector<hosted::RestartOperation> RegistryOperations() {
    std::vector<hosted::RestartOperation> operations;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return operations;
    std::vector<std::string> texts;
    ReadPending(key, &texts);
    RegCloseKey(key);
    for (size_t i = 0; i < texts.size(); i += 2) {
        std::string target = i + 1 < texts.size() ? texts[i + 1] : "";
        bool replace = !target.empty() && target[0] == '!';
        if (replace)
            target = target.substr(1);
        operations.push_back(
            {StripObjectPrefix(texts[i]), StripObjectPrefix(target), replace, "registry"});
    }
    return operations;
}

// Carries out one operation as the system does at its start.
std::string CarryOut(const hosted::RestartOperation& op, bool* ok) {
    const char* source = op.source.c_str();
    if (op.target.empty()) {
        DWORD attributes = GetFileAttributesA(source);
        bool folder = attributes != INVALID_FILE_ATTRIBUTES &&
                      (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (folder ? RemoveDirectoryA(source) : DeleteFileA(source))
            return "deleted " + op.source;
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return "nothing to delete at " + op.source; // as the system, which goes on
        SetLastError(error);
        *ok = false;
        return "could not delete " + op.source + " (" + ErrorLine(GetLastError()) + ")";
    }
    DWORD flags = MOVEFILE_COPY_ALLOWED | (op.replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(source, op.target.c_str(), flags))
        return "moved " + op.source + " to " + op.target;
    *ok = false;
    return "could not move " + op.source + " to " + op.target + " (" + ErrorLine(GetLastError()) +
           ")";
}

} // namespace

BOOL ScheduleAtRestart(LPCSTR existingPath, LPCSTR newPath, DWORD flags) {
    if (!IsNtLine())
        return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!existingPath || !*existingPath)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string source = kObjectPrefix + FullPath(existingPath);
    std::string target;
    if (newPath && *newPath)
        target = std::string(flags & MOVEFILE_REPLACE_EXISTING ? "!" : "") + kObjectPrefix +
                 FullPath(newPath);
    if (FileFault())
        return FALSE;
    if (!IsUserAdmin())
        return Fail(ERROR_ACCESS_DENIED); // the operations are kept below HKEY_LOCAL_MACHINE
    PendingLock lock;
    if (!lock.Held())
        return Fail(ERROR_ACCESS_DENIED);
    HKEY key = nullptr;
    LONG rc =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return Fail(static_cast<DWORD>(rc));
    std::vector<std::string> texts;
    rc = ReadPending(key, &texts);
    if (rc == ERROR_SUCCESS) {
        if (texts.size() % 2)
            texts.emplace_back(); // a list cut short: its last source gets its empty target
        texts.push_back(source);
        texts.push_back(target);
        rc = WritePending(key, texts);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
}

} // namespace winhost::host

namespace winhost::hosted {

std::optional<std::string> RestartRequest() {
    // A file, not a link or a pipe that another user put in its place.
    int fd = -1;
    std::string problem;
    if (host::OpenTrusted(RunFolder() + "/restart-requested", O_RDONLY, host::kEveryonesRecord, &fd,
                          &problem) != 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

std::vector<RestartOperation> PendingRestartOperations() {
    std::vector<RestartOperation> all = host::RegistryOperations();
    std::vector<RestartOperation> wininit = host::WininitOperations();
    all.insert(all.end(), wininit.begin(), wininit.end());
    return all;
}

std::vector<std::string> CarryOutRestart(bool* allDone) {
    std::vector<std::string> lines;
    bool ok = true;
    {
        host::PendingLock lock;
        std::vector<RestartOperation> registry;
        if (lock.Held()) {
            registry = host::RegistryOperations();
        } else {
            ok = false;
            lines.push_back("could not lock the scheduled operations of the registry (" +
                            host::ErrorLine(ERROR_ACCESS_DENIED) + ")");
        }
        for (const RestartOperation& op : registry)
            lines.push_back(host::CarryOut(op, &ok));
        if (!registry.empty()) {
            HKEY key = nullptr;
            LONG rc =
                RegOpenKeyExA(HKEY_LOCAL_MACHINE, host::kSessionManager, 0, KEY_SET_VALUE, &key);
            if (rc == ERROR_SUCCESS) {
                rc = RegDeleteValueA(key, host::kPendingValue);
                RegCloseKey(key);
            }
            if (rc != ERROR_SUCCESS) {
                ok = false;
                lines.push_back("could not remove " + std::string(host::kPendingValue) + " (" +
                                host::ErrorLine(static_cast<DWORD>(rc)) + ")");
            }
        }
    }
    std::vector<RestartOperation> wininit = host::WininitOperations();
    for (const RestartOperation& op : wininit)
        lines.push_back(host::CarryOut(op, &ok));
    if (GetFileAttributesA(host::WininitPath().c_str()) != INVALID_FILE_ATTRIBUTES) {
        // The system keeps the file it has carried out as wininit.bak.
        if (MoveFileExA(host::WininitPath().c_str(), "C:\\Windows\\wininit.bak",
                        MOVEFILE_REPLACE_EXISTING)) {
            lines.push_back("renamed C:\\Windows\\wininit.ini to wininit.bak");
        } else {
            ok = false;
            lines.push_back("could not rename C:\\Windows\\wininit.ini (" +
                            host::ErrorLine(GetLastError()) + ")");
        }
    }
    std::string request = RunFolder() + "/restart-requested";
    if (access(request.c_str(), F_OK) == 0) {
        if (unlink(request.c_str()) == 0) {
            lines.push_back("cleared the restart request");
        } else {
            ok = false;
            lines.push_back("could not clear the restart request");
        }
    }
    if (allDone)
        *allDone = ok;
    return lines;
}

} // namespace winhost::hosted
