#include "host/SharedFiles.h"

#include "winhost/forksafe.h"
#include "winhost/hosted.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace winhost::host {
namespace {

// The host's answers, asked once per process: every look at a file asks them.
struct AdministratorCache {
    ForkSafeMutex lock;
    std::map<std::pair<uid_t, std::string>, bool> members;
    std::map<std::string, std::pair<bool, gid_t>> groups;
};
AdministratorCache& TheAdministrators() {
    static auto* cache = new AdministratorCache; // for the process's life
    return *cache;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheAdministrators(), true); // see winhost/forksafe.h

// The id of a host group, when the host has it.
bool GroupId(const std::string& name, gid_t* gid) {
    if (name.empty())
        return false;
    AdministratorCache& cache = TheAdministrators();
    {
        std::lock_guard guard(cache.lock);
        if (auto it = cache.groups.find(name); it != cache.groups.end()) {
            *gid = it->second.second;
            return it->second.first;
        }
    }
    std::vector<char> buffer(65536);
    group entry{};
    group* found = nullptr;
    bool exists =
        getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
    *gid = exists ? found->gr_gid : 0;
    std::lock_guard guard(cache.lock);
    cache.groups[name] = {exists, *gid};
    return exists;
}

bool MemberOf(uid_t user, const std::string& groupName) {
    std::vector<char> userBuffer(16384), groupBuffer(65536);
    passwd account{};
    passwd* foundUser = nullptr;
    group entry{};
    group* foundGroup = nullptr;
    if (getpwuid_r(user, &account, userBuffer.data(), userBuffer.size(), &foundUser) != 0 ||
        !foundUser || groupName.empty() ||
        getgrnam_r(groupName.c_str(), &entry, groupBuffer.data(), groupBuffer.size(),
                   &foundGroup) != 0 ||
        !foundGroup)
        return false;
    if (foundUser->pw_gid == foundGroup->gr_gid)
        return true;
    for (char** member = foundGroup->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, foundUser->pw_name) == 0)
            return true;
    return false;
}

std::string UserText(uid_t user) {
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* found = nullptr;
    std::string id = "uid " + std::to_string(user);
    if (getpwuid_r(user, &account, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (" + id + ")";
    return id;
}

std::string ModeText(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool IsAdministratorsGroup(gid_t fileGroup, const std::string& administrators) {
    gid_t group = 0;
    return GroupId(administrators, &group) && fileGroup == group;
}

// The rights a file or folder of the administrators may give their group: only their own
// group may share the owner's rights.
mode_t WithAdministratorsGroup(mode_t mode, gid_t fileGroup, const std::string& administrators) {
    if (IsAdministratorsGroup(fileGroup, administrators))
        mode |= (mode & 0700) >> 3;
    return mode;
}

bool IsAdministratorOf(uid_t user, const std::string& administrators) {
    if (user == 0)
        return true;
    AdministratorCache& cache = TheAdministrators();
    std::pair<uid_t, std::string> key(user, administrators);
    {
        std::lock_guard guard(cache.lock);
        if (auto it = cache.members.find(key); it != cache.members.end())
            return it->second;
    }
    bool member = MemberOf(user, administrators);
    std::lock_guard guard(cache.lock);
    cache.members[key] = member;
    return member;
}

// Gives a new file the protection's group and mode.
void Protect(int fd, const Protection& protection, const Keepers& keepers) {
    mode_t mode = protection.mode;
    const std::string& administrators = keepers.administrators;
    bool keptByAdministrators =
        protection.keeper == Keeper::Administrators || protection.keeper == Keeper::Machine;
    gid_t group = 0;
    if (keptByAdministrators && GroupId(administrators, &group) &&
        fchown(fd, static_cast<uid_t>(-1), group) == 0)
        mode = WithAdministratorsGroup(mode, group, administrators);
    (void)fchmod(fd, mode);
}

// Why a folder with this status is not to be trusted for its kind.
std::string DistrustFolderStatus(const std::string& path, const struct stat& status,
                                 FolderKind kind, const std::string& administrators) {
    if (S_ISLNK(status.st_mode))
        return "is a link";
    if (!S_ISDIR(status.st_mode))
        return std::string(); // holds no files: using it fails by itself
    bool sticky = (status.st_mode & S_ISVTX) != 0;
    if (kind == FolderKind::Own) {
        if (status.st_uid != geteuid())
            return "belongs to " + UserText(status.st_uid) + ", not to " + UserText(geteuid());
        if (status.st_mode & 0022)
            return "lets others in (mode " + ModeText(status.st_mode) + ")";
        return std::string();
    }
    // Whoever owns the folder may remove or replace any of its entries.
    struct stat parent {};
    bool parentsOwner =
        lstat(FolderOf(path).c_str(), &parent) == 0 && parent.st_uid == status.st_uid;
    if (!parentsOwner && !IsAdministratorOf(status.st_uid, administrators))
        return "belongs to " + UserText(status.st_uid) +
               ", who is no administrator and not the owner of the folder above";
    if ((status.st_mode & 0002) && !sticky)
        return "lets every user replace its entries (mode " + ModeText(status.st_mode) + ")";
    if ((status.st_mode & 0020) && !sticky && !IsAdministratorsGroup(status.st_gid, administrators))
        return "lets its group replace its entries (mode " + ModeText(status.st_mode) + ")";
    return std::string();
}

// Renames from to to unless to exists. A file system without such a rename links the
// new name and then removes the old one: a file then has two names for a moment.
int PlaceExclusively(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    unlink(from.c_str());
    return 0;
}

// A new file under a name nobody can guess, given the protection and then its content.
int MakeLaidOut(const std::string& prefix, const Protection& protection, const Keepers& keepers,
                const std::function<int(int)>& layOut, std::string* temp) {
    int made = -1;
    if (int e = MakeTemporary(prefix, protection, keepers, &made, temp); e != 0)
        return e;
    int error = layOut ? layOut(made) : 0;
    close(made);
    if (error != 0)
        unlink(temp->c_str());
    return error;
}

// Puts a file made by MakeLaidOut in place unless one is there already: 0 also when one
// is (whoever made it made the same file), else an errno value.
int PlaceOrDrop(const std::string& temp, const std::string& path) {
    int placed = PlaceExclusively(temp, path);
    if (placed != 0)
        unlink(temp.c_str());
    return placed == EEXIST || placed == ENOENT ? 0 : placed;
}

// Takes a lock file's lock, waiting for it.
void TakeLock(int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

mode_t FolderMode(FolderKind kind) {
    switch (kind) {
    case FolderKind::Administrators:
        return 0755;
    case FolderKind::Shared:
        return 01777;
    case FolderKind::Own:
        return 0700;
    }
    return 0700;
}

} // namespace

std::string UnguessableLetters() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source: the name is still made exclusively, only less hard to guess.
        static std::atomic<unsigned> counter{0};
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                                  (static_cast<unsigned long long>(getpid()) << 32) ^
                                  counter.fetch_add(0x9E3779B9u);
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string text;
    for (unsigned char b : bytes)
        text += kLetters[b % (sizeof kLetters - 1)];
    return text;
}

bool IsAdministrator(uid_t user) {
    return IsAdministratorOf(user, hosted::Config().administrators);
}

Keepers MachineKeepers() {
    return Keepers{hosted::Config().administrators, hosted::MachineRoot()};
}

bool IsKeeper(uid_t user, const Keepers& keepers) {
    if (IsAdministratorOf(user, keepers.administrators))
        return true;
    struct stat machine {};
    return stat(keepers.machine.c_str(), &machine) == 0 && machine.st_uid == user;
}

std::string Distrust(const struct stat& status, const Protection& protection) {
    return Distrust(status, protection, MachineKeepers());
}

std::string Distrust(const struct stat& status, const Protection& protection,
                     const Keepers& keepers) {
    if (S_ISLNK(status.st_mode))
        return "is a link";
    if (!S_ISREG(status.st_mode))
        return "is not a plain file";
    if (status.st_nlink != 1)
        return "has " + std::to_string(status.st_nlink) + " names";
    mode_t allowed = protection.allowed;
    switch (protection.keeper) {
    case Keeper::Administrators:
        if (!IsAdministratorOf(status.st_uid, keepers.administrators))
            return "belongs to " + UserText(status.st_uid) + ", who is no administrator";
        allowed = WithAdministratorsGroup(allowed, status.st_gid, keepers.administrators);
        break;
    case Keeper::Machine:
        if (!IsKeeper(status.st_uid, keepers))
            return "belongs to " + UserText(status.st_uid) +
                   ", who is no administrator and not the owner of the machine";
        allowed = WithAdministratorsGroup(allowed, status.st_gid, keepers.administrators);
        break;
    case Keeper::User:
        if (status.st_uid != geteuid())
            return "belongs to " + UserText(status.st_uid) + ", not to " + UserText(geteuid());
        break;
    case Keeper::Everyone:
        return std::string();
    }
    if ((status.st_mode & 07777 & ~allowed) != 0)
        return "lets others in (mode " + ModeText(status.st_mode) + ")";
    return std::string();
}

bool EveryKeeperMayWrite(const struct stat& status, const Protection& protection) {
    switch (protection.keeper) {
    case Keeper::User:
        return status.st_uid == geteuid() && (status.st_mode & 0200);
    case Keeper::Administrators: {
        gid_t group = 0;
        // Without the group, root is the only administrator, and writes any file.
        if (!GroupId(hosted::Config().administrators, &group))
            return status.st_uid == 0;
        return status.st_gid == group && (status.st_mode & 0020);
    }
    case Keeper::Everyone:
        return (status.st_mode & 0002) != 0;
    }
    return false;
}

std::string DistrustFolder(const std::string& path, FolderKind kind) {
    return DistrustFolder(path, kind, MachineKeepers());
}

std::string DistrustFolder(const std::string& path, FolderKind kind, const Keepers& keepers) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return std::string();
    return DistrustFolderStatus(path, status, kind, keepers.administrators);
}

int MakeFolder(const std::string& path, FolderKind kind, const std::string& administrators,
               std::string* problem) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return errno;
        struct stat parent {};
        if (kind == FolderKind::Shared && lstat(FolderOf(path).c_str(), &parent) == 0 &&
            parent.st_uid != geteuid() && !IsAdministratorOf(geteuid(), administrators))
            return EACCES; // one made by an ordinary user would be theirs to empty
        if (mkdir(path.c_str(), 0700) == 0) {
            mode_t mode = FolderMode(kind);
            gid_t group = 0;
            if (kind == FolderKind::Administrators && GroupId(administrators, &group) &&
                chown(path.c_str(), static_cast<uid_t>(-1), group) == 0)
                mode = 02775;
            if (chmod(path.c_str(), mode) != 0)
                return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
        if (lstat(path.c_str(), &status) != 0)
            return errno;
    }
    if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
        return ENOTDIR;
    *problem = DistrustFolderStatus(path, status, kind, administrators);
    return problem->empty() ? 0 : EPERM;
}

int OpenTrusted(const std::string& path, int flags, const Protection& protection, int* fd,
                std::string* problem) {
    return OpenTrusted(path, flags, protection, MachineKeepers(), fd, problem);
}

int OpenTrusted(const std::string& path, int flags, const Protection& protection,
                const Keepers& keepers, int* fd, std::string* problem) {
    int opened = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ELOOP)
            *problem = "is a link";
        else if (errno == EISDIR || errno == ENXIO) // a folder, a socket
            *problem = "is not a plain file";
        else
            return errno;
        return EPERM;
    }
    struct stat status {};
    if (fstat(opened, &status) != 0) {
        int error = errno;
        close(opened);
        return error;
    }
    *problem = Distrust(status, protection, keepers);
    if (!problem->empty()) {
        close(opened);
        return EPERM;
    }
    *fd = opened;
    return 0;
}

int MakeTemporary(const std::string& prefix, const Protection& protection, int* fd,
                  std::string* path) {
    return MakeTemporary(prefix, protection, MachineKeepers(), fd, path);
}

int MakeTemporary(const std::string& prefix, const Protection& protection, const Keepers& keepers,
                  int* fd, std::string* path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = prefix + "-" + UnguessableLetters();
        int made = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 && errno == EEXIST)
            continue;
        if (made < 0)
            return errno;
        Protect(made, protection, keepers);
        *fd = made;
        *path = name;
        return 0;
    }
    return EEXIST;
}

int OpenOrMake(const std::string& path, int flags, const Protection& protection, int* fd,
               std::string* problem, size_t size) {
    return OpenOrMake(path, flags, protection, MachineKeepers(), fd, problem, size);
}

int OpenOrMake(const std::string& path, int flags, const Protection& protection,
               const Keepers& keepers, int* fd, std::string* problem, size_t size) {
    std::function<int(int)> sized;
    if (size != 0)
        sized = [size](int made) {
            return ftruncate(made, static_cast<off_t>(size)) == 0 ? 0 : errno;
        };
    for (int attempt = 0; attempt < 8; ++attempt) {
        int error = OpenTrusted(path, flags, protection, keepers, fd, problem);
        if (error != ENOENT)
            return error;
        // The name appears with the whole file behind it, and with one name only; another
        // process that put its own there first has made the same file, which is used
        // instead.
        std::string temp;
        if (int e = MakeLaidOut(path + ".new", protection, keepers, sized, &temp); e != 0)
            return e;
        if (int e = PlaceOrDrop(temp, path); e != 0)
            return e;
    }
    return EAGAIN;
}

int OpenOrRemake(const std::string& path, const std::string& lockPath, int flags,
                 const Protection& protection, const Keepers& keepers,
                 const std::function<int(int fd)>& layOut, int* fd, std::string* problem,
                 std::string* removed) {
    int error = OpenTrusted(path, flags, protection, keepers, fd, problem);
    if ((error != ENOENT && error != EPERM) || !IsKeeper(geteuid(), keepers))
        return error;
    // Keepers make and remove it one at a time: one who removes what another has just
    // made in its place would leave the processes of the two on different files.
    int lock = -1;
    std::string lockProblem;
    if (int e = OpenOrMake(lockPath, O_RDONLY, kMachineLock, keepers, &lock, &lockProblem);
        e != 0) {
        *problem = "is kept under the lock " + lockPath + ", which " + lockProblem;
        return e;
    }
    TakeLock(lock);
    RemoveLeftovers(FolderOf(path), {NameOf(path) + ".new-"});
    for (int attempt = 0; attempt < 8; ++attempt) {
        error = OpenTrusted(path, flags, protection, keepers, fd, problem);
        if (error == EPERM) {
            if (unlink(path.c_str()) != 0 && errno != ENOENT)
                break; // *problem says why it is not used
            *removed = *problem;
            continue;
        }
        if (error != ENOENT)
            break;
        std::string temp;
        if ((error = MakeLaidOut(path + ".new", protection, keepers, layOut, &temp)) != 0 ||
            (error = PlaceOrDrop(temp, path)) != 0)
            break;
        error = EAGAIN;
    }
    close(lock);
    return error;
}

int WriteAllAt(int fd, unsigned long long offset, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

void RemoveLeftovers(const std::string& folder, const std::vector<std::string>& prefixes) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> found;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        for (const std::string& prefix : prefixes)
            if (name.compare(0, prefix.size(), prefix) == 0)
                found.push_back(name);
    }
    int folderFd = dirfd(dir);
    for (const std::string& name : found)
        (void)unlinkat(folderFd, name.c_str(), 0); // another's, in a shared folder: stays
    closedir(dir);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

} // namespace winhost::host
