#include "host/MachineFolders.h"

#include "host/MachineObjects.h"
#include "host/SharedFiles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace winhost::host {
namespace {

struct Folder {
    const char* sub;
    FolderKind kind;
};
constexpr Folder kFolders[] = {
    {"/registry", FolderKind::Administrators},     {"/registry/users", FolderKind::Shared},
    {"/run", FolderKind::Administrators},          {"/run/kernel", FolderKind::Administrators},
    {"/run/kernel/mappings", FolderKind::Shared},  {"/run/dbgview", FolderKind::Shared},
    {"/drive_c/Windows/Temp", FolderKind::Shared},
};

bool AdministratorsGroup(const std::string& administrators, gid_t* gid) {
    std::vector<char> buffer(65536);
    group entry{};
    group* found = nullptr;
    if (administrators.empty() ||
        getgrnam_r(administrators.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        !found)
        return false;
    *gid = found->gr_gid;
    return true;
}

// Whether the group of a file has no right that every user lacks.
bool GroupRightsAreEveryones(mode_t mode) {
    return ((mode & 0070) >> 3 & ~mode & 0007) == 0;
}

// Shares the caller's files of an administrators' folder with the administrators' group
// alone: one shared with another group (the machine's settings may have named another
// administrators group since they were made) would not be trusted. A file that every
// user shares (the table of named objects) keeps its rights.
void ReprotectFiles(const std::string& folder, bool hasGroup, gid_t administrators) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != geteuid() || GroupRightsAreEveryones(status.st_mode) ||
            (hasGroup && status.st_gid == administrators))
            continue;
        if (!hasGroup || chown(path.c_str(), static_cast<uid_t>(-1), administrators) != 0)
            (void)chmod(path.c_str(), status.st_mode & 07707);
    }
    closedir(dir);
}

// Gives a folder of the caller's the protection of its kind (the machine's settings may
// have named another administrators group since it was made).
void Reprotect(const std::string& path, FolderKind kind, const std::string& administrators) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
        return;
    mode_t mode = kind == FolderKind::Shared ? 01777 : 0755;
    gid_t group = 0;
    bool hasGroup = AdministratorsGroup(administrators, &group);
    if (kind == FolderKind::Administrators) {
        if (hasGroup &&
            (status.st_gid == group || chown(path.c_str(), static_cast<uid_t>(-1), group) == 0))
            mode = 02775;
        ReprotectFiles(path, hasGroup, group);
    }
    if ((status.st_mode & 07777) != mode)
        (void)chmod(path.c_str(), mode);
}

std::string NameOfUser(uid_t user) {
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &account, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(user);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Moves a hive "HKCU-<user>.reg" of the former layout into its user's folder, when the
// file is that user's and the caller may make the folder theirs.
void MoveFormerUserHive(const std::string& registry, const std::string& name) {
    std::string user = name.substr(5, name.size() - 9); // between "HKCU-" and ".reg"
    std::string from = registry + "/" + name;
    struct stat file {};
    if (user.empty() || user.find('/') != std::string::npos || lstat(from.c_str(), &file) != 0 ||
        !S_ISREG(file.st_mode) || file.st_nlink != 1 || NameOfUser(file.st_uid) != user ||
        (file.st_uid != geteuid() && geteuid() != 0))
        return;
    std::string own = registry + "/users/" + user;
    if (mkdir(own.c_str(), 0700) == 0 && file.st_uid != geteuid() &&
        chown(own.c_str(), file.st_uid, file.st_gid) != 0) {
        rmdir(own.c_str());
        return;
    }
    struct stat folder {};
    std::string to = own + "/HKCU.reg";
    if (lstat(own.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != file.st_uid || access(to.c_str(), F_OK) == 0)
        return;
    (void)rename(from.c_str(), to.c_str());
}

// The registry of the former layout kept every user's hive beside the machine's.
void MoveFormerUserHives(const std::string& registry) {
    std::vector<std::string> hives, remains;
    if (DIR* dir = opendir(registry.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind("HKCU-", 0) == 0 && EndsWith(name, ".reg"))
                hives.push_back(name);
            else if (EndsWith(name, ".reg.lock") ||
                     (name.rfind("HKCU-", 0) == 0 && name.find(".reg.new") != std::string::npos))
                remains.push_back(name); // locks and leftovers that nothing uses any more
        }
        closedir(dir);
    }
    for (const std::string& name : hives)
        MoveFormerUserHive(registry, name);
    for (const std::string& name : remains)
        (void)unlink((registry + "/" + name).c_str());
}

} // namespace

bool ProtectMachineFolders(const std::string& root, const std::string& administrators,
                           std::string* error) {
    for (const Folder& folder : kFolders) {
        std::string path = root + folder.sub;
        std::string problem;
        int e = MakeFolder(path, folder.kind, administrators, &problem);
        // Left as it is when it is someone else's; its users refuse it if it is wrong.
        if (e != 0 && e != EPERM && e != EACCES) {
            *error = "cannot create folder " + path + ": " + std::strerror(e);
            return false;
        }
        Reprotect(path, folder.kind, administrators);
    }
    MoveFormerUserHives(root + "/registry");
    // The table of named objects is made by its keepers before anyone else could put a
    // file of their own under its name. One that cannot be made leaves the rest of the
    // machine working: the first named object tells why it fails.
    Keepers keepers{administrators, root};
    int table = -1;
    std::string problem;
    if (IsKeeper(geteuid(), keepers) && OpenObjectTable(keepers, &table, &problem) == 0)
        close(table);
    return true;
}

} // namespace winhost::host
