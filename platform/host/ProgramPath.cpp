#include "host/ProgramPath.h"

#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/system.h"

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace winhost::host {
namespace {

enum class Found { Program, NotExecutable, Nothing };

Found Probe(const std::string& hostPath) {
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Found::Nothing;
    return access(hostPath.c_str(), X_OK) == 0 ? Found::Program : Found::NotExecutable;
}

bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    size_t dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The name as given, then with ".exe" (as the platform appends it to a bare name).
std::vector<std::string> Spellings(const std::string& name) {
    std::vector<std::string> names{name};
    if (!HasExtension(name))
        names.push_back(name + ".exe");
    return names;
}

// Tries the spellings of a Windows path; the result when one is a program.
std::optional<std::string> TryWindowsPath(const std::string& path, Found* worst) {
    for (const std::string& spelling : Spellings(path)) {
        std::optional<std::string> host = hosted::ToHostPath(spelling);
        if (!host)
            continue;
        Found found = Probe(*host);
        if (found == Found::Program)
            return host;
        if (found == Found::NotExecutable)
            *worst = Found::NotExecutable;
    }
    return std::nullopt;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The folders searched for a name without a folder, as Windows paths.
std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0)
        folders.push_back(hosted::ToWindowsPath(FolderOf(std::string(self, n))));
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        folders.push_back(hosted::ToWindowsPath(cwd));
    char dir[MAX_PATH];
    if (GetSystemDirectoryA(dir, sizeof dir) < sizeof dir)
        folders.push_back(dir);
    if (GetWindowsDirectoryA(dir, sizeof dir) < sizeof dir)
        folders.push_back(dir);
    if (const char* path = std::getenv("PATH")) {
        std::string all(path);
        size_t pos = 0;
        while (pos <= all.size()) {
            size_t end = all.find(':', pos);
            if (end == std::string::npos)
                end = all.size();
            if (end > pos && all[pos] == '/')
                folders.push_back(hosted::ToWindowsPath(all.substr(pos, end - pos)));
            pos = end + 1;
        }
    }
    return folders;
}

} // namespace

std::string FindProgram(const std::string& name, DWORD* error) {
    Found worst = Found::Nothing;
    std::optional<std::string> found;
    if (name.empty()) {
        *error = ERROR_FILE_NOT_FOUND;
        return "";
    }
    if (name[0] == '/') {
        // A host path is taken as it stands.
        Found probe = Probe(name);
        if (probe == Found::Program)
            return name;
        *error = probe == Found::NotExecutable ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return "";
    }
    bool hasFolder = name.find_first_of("\\/:") != std::string::npos;
    if (hasFolder) {
        if (!hosted::ToHostPath(name)) {
            *error = ERROR_PATH_NOT_FOUND;
            return "";
        }
        found = TryWindowsPath(name, &worst);
        struct stat st {};
        if (!found && stat(FolderOf(*hosted::ToHostPath(name)).c_str(), &st) != 0) {
            *error = ERROR_PATH_NOT_FOUND;
            return "";
        }
    } else {
        for (const std::string& folder : SearchFolders()) {
            found = TryWindowsPath(folder + (folder.back() == '\\' ? "" : "\\") + name, &worst);
            if (found)
                break;
        }
    }
    if (found)
        return *found;
    *error = worst == Found::NotExecutable ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return "";
}

} // namespace winhost::host
