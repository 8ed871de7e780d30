// Listing folders: FindFirstFileA, FindNextFileA, FindClose.

#include "host/FileErrors.h"
#include "host/FileStat.h"
#include "host/NoThrow.h"
#include "host/ShortNames.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace winhost {
namespace {

// The entries of one listing, read at once when it starts.
struct FindList {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// The open listings; a handle is valid while listed here. Never destroyed, as no state of
// the library is: modules' unload hooks still list files at the very end of the process.
ForkSafeMutex& theFindLock = *new ForkSafeMutex;
std::set<FindList*>& theFinds = *new std::set<FindList*>;

bool Matches(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            while (pattern[1] == '*')
                ++pattern;
            if (!pattern[1])
                return true;
            for (const char* rest = name; *rest; ++rest)
                if (Matches(pattern + 1, rest))
                    return true;
            return false;
        }
        if (!*name)
            return false;
        if (*pattern != '?' && AnsiUpper(*pattern) != AnsiUpper(*name))
            return false;
    }
    return !*name;
}

bool Describe(const std::string& hostFolder, const std::string& hostName, bool withShortName,
              WIN32_FIND_DATAA* data) {
    std::string ansi = Utf8ToAnsi(hostName);
    if (ansi.size() >= MAX_PATH)
        return false;
    std::string path = (hostFolder == "/" ? "" : hostFolder) + "/" + hostName;
    struct stat st {
    }, link{};
    if (lstat(path.c_str(), &link) != 0)
        return false;
    if (stat(path.c_str(), &st) != 0)
        st = link; // a dangling link shows as itself
    std::memset(data, 0, sizeof *data);
    host::DescribeEntry(path, st, hostName, S_ISLNK(link.st_mode), data);
    std::memcpy(data->cFileName, ansi.c_str(), ansi.size() + 1);
    if (withShortName && !host::IsShortName(ansi)) {
        std::string shortName = host::ShortNameOf(hostFolder, hostName);
        if (shortName.size() < sizeof data->cAlternateFileName)
            std::memcpy(data->cAlternateFileName, shortName.c_str(), shortName.size() + 1);
    }
    return true;
}

bool IsDriveRoot(const std::string& hostFolder) {
    return hostFolder == "/" || hostFolder == hosted::DriveCFolder();
}

std::vector<WIN32_FIND_DATAA> List(const std::string& hostFolder, const std::string& pattern) {
    std::vector<WIN32_FIND_DATAA> found;
    DIR* dir = opendir(hostFolder.c_str());
    if (!dir)
        return found;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        names.push_back(e->d_name);
    closedir(dir);
    // Folders list in the order of their upper-case names, "." and ".." first.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return AnsiUpper(Utf8ToAnsi(a)) < AnsiUpper(Utf8ToAnsi(b));
    });
    bool everything = pattern == "*" || pattern == "*.*";
    bool root = IsDriveRoot(hostFolder);
    for (const std::string& name : names) {
        if ((name == "." || name == "..") && root)
            continue;
        if (!everything && !Matches(pattern.c_str(), Utf8ToAnsi(name).c_str()))
            continue;
        WIN32_FIND_DATAA data;
        if (Describe(hostFolder, name, true, &data))
            found.push_back(data);
    }
    return found;
}

} // namespace

static HANDLE FindFirstFileABody(LPCSTR patternIn, WIN32_FIND_DATAA* data) {
    if (!patternIn || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string full = patternIn;
    size_t cut = full.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "." : full.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? full : full.substr(cut + 1);
    if (folder.size() == 2 && folder[1] == ':')
        folder += "\\";
    auto hostFolder = host::MapPath(folder.c_str());
    if (!hostFolder || host::FileFault())
        return INVALID_HANDLE_VALUE;
    struct stat st {};
    if (stat(hostFolder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto list = std::make_unique<FindList>();
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (pattern.find_first_of("*?") == std::string::npos) {
        // A plain name, perhaps a short one: the one entry it stands for.
        auto host = host::MapPath(patternIn);
        WIN32_FIND_DATAA one;
        if (host && *host != *hostFolder &&
            Describe(*hostFolder, host->substr(host->find_last_of('/') + 1), true, &one))
            list->entries.push_back(one);
    } else {
        list->entries = List(*hostFolder, pattern);
    }
    if (list->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = list->entries[0];
    list->next = 1;
    std::lock_guard guard(theFindLock);
    theFinds.insert(list.get());
    return list.release();
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
    std::lock_guard guard(theFindLock);
    auto* list = static_cast<FindList*>(find);
    if (!theFinds.count(list))
        return host::Fail(ERROR_INVALID_HANDLE);
    if (!data)
        return host::Fail(ERROR_INVALID_PARAMETER);
    if (list->next >= list->entries.size())
        return host::Fail(ERROR_NO_MORE_FILES);
    *data = list->entries[list->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    std::unique_ptr<FindList> list;
    {
        std::lock_guard guard(theFindLock);
        auto* p = static_cast<FindList*>(find);
        if (!theFinds.erase(p))
            return host::Fail(ERROR_INVALID_HANDLE);
        list.reset(p);
    }
    return TRUE;
}

// The calls themselves: a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY.

HANDLE FindFirstFileA(LPCSTR patternIn, WIN32_FIND_DATAA* data) {
    return host::OrOutOfMemory<HANDLE>(INVALID_HANDLE_VALUE,
                                       [&] { return FindFirstFileABody(patternIn, data); });
}

} // namespace winhost
