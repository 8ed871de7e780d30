// Files in the machine's folders that more than one user reaches (registry/, run/ and the
// folders below them). A file is made there so that nobody else can have made it first
// or can reach it through a link, and a file found there is used only when its owner and
// protection are right: otherwise an ordinary user who plants a file, a link or a second
// name under a name that an administrator's process will use could make that process
// write where the user says, or read what the user wrote as the administrators' own.
//
// The functions that make or open files return 0 or an errno value: EPERM when what was
// found is not to be trusted, with the reason in *problem.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct stat;

namespace winhost::host {

// Who keeps a file, and so who may have made it and who may change it.
enum class Keeper {
    Administrators, // root and the members of the machine's administrators group
    Machine,        // the administrators and the owner of the machine folder: a machine
                    // that an ordinary user made for themselves is theirs to keep
    User,           // the calling user alone
    Everyone,       // every user of the machine: only its form is checked
};

struct Protection {
    Keeper keeper;
    mode_t mode;    // of a new file; the administrators' group gets the owner's rights
    mode_t allowed; // the most that a file found may grant (the group's part likewise)
};

// The administrators' data, readable by all (the machine's hives).
inline constexpr Protection kAdministratorsData{Keeper::Administrators, 0644, 0644};
// The administrators' locks: a lock that others could open, others could hold for ever.
inline constexpr Protection kAdministratorsLock{Keeper::Administrators, 0600, 0600};
// A user's own files (their hive, its lock); one readable by others is still theirs.
inline constexpr Protection kUsersData{Keeper::User, 0600, 0644};
inline constexpr Protection kUsersLock{Keeper::User, 0600, 0600};
// Files that every user of the machine shares by design (a counter, a lock of all).
inline constexpr Protection kEveryonesFile{Keeper::Everyone, 0666, 0777};
// A record that whoever may write its folder writes, and everyone reads.
inline constexpr Protection kEveryonesRecord{Keeper::Everyone, 0644, 0777};
// A file that the machine's keepers make for every user to write (the table of named
// objects): nobody else can have made it, so nobody else can keep the others out of it.
inline constexpr Protection kMachineWideFile{Keeper::Machine, 0666, 0666};
// The keepers' lock over making such a file.
inline constexpr Protection kMachineLock{Keeper::Machine, 0600, 0600};

// Who keeps a machine, as a look at its files needs to know: the group of its
// administrators and its folder, whose owner keeps a machine they made for themselves.
// Given explicitly while the machine's settings are still in the making.
struct Keepers {
    std::string administrators;
    std::string machine;
};

// Those of the machine in use.
Keepers MachineKeepers();

// Whether a user keeps the machine: an administrator, or the owner of the machine folder.
bool IsKeeper(uid_t user, const Keepers& keepers);

// What a folder is for, and so its protection.
enum class FolderKind {
    Administrators, // written by the administrators alone: 02775 with their group, else 0755
    Shared,         // every user makes their own entries in it, as in /tmp: 01777
    Own,            // the calling user's alone: 0700
};

// Whether a user is an administrator of the machine: root, or a member of the machine's
// administrators group (answered once per user in a process).
bool IsAdministrator(uid_t user);

// Why a file with this status is not to be trusted under the protection; empty when it is.
std::string Distrust(const struct stat& status, const Protection& protection);
std::string Distrust(const struct stat& status, const Protection& protection,
                     const Keepers& keepers);

// Whether every keeper of a file of this protection can write it, so that what any of
// them writes shows in it: the owner alone keeps it, or its group is the administrators'
// with the right to write.
bool EveryKeeperMayWrite(const struct stat& status, const Protection& protection);

// Why the entries of an existing folder could be changed by others than those it is
// for; empty when they cannot, or when there is no such folder (nor a link). A folder of
// the administrators or a shared one must belong to an administrator or to the owner of
// the folder above, who could change its entries anyway.
std::string DistrustFolder(const std::string& path, FolderKind kind);
std::string DistrustFolder(const std::string& path, FolderKind kind, const Keepers& keepers);

// Makes a folder (its parent must exist) with the protection of its kind, or finds it;
// EPERM when one found is not to be trusted. A shared folder is made only by those who
// may own one. administrators names the group of the machine's administrators (the
// machine's settings may still be in the making).
int MakeFolder(const std::string& path, FolderKind kind, const std::string& administrators,
               std::string* problem);

// Opens an existing file: never through a link, never waiting on a pipe, and only when
// the file is to be trusted.
int OpenTrusted(const std::string& path, int flags, const Protection& protection, int* fd,
                std::string* problem);
int OpenTrusted(const std::string& path, int flags, const Protection& protection,
                const Keepers& keepers, int* fd, std::string* problem);

// Letters that nobody can guess, for names in shared folders.
std::string UnguessableLetters();

// Makes a new file under a name that nobody can guess: prefix, a dash and random letters.
// It has the protection's mode and group and is open for reading and writing.
int MakeTemporary(const std::string& prefix, const Protection& protection, int* fd,
                  std::string* path);
int MakeTemporary(const std::string& prefix, const Protection& protection, const Keepers& keepers,
                  int* fd, std::string* path);

// Opens a file that is kept for good under its name (a lock, a shared counter), making it
// when it is missing: it appears whole, protection, size (zero-filled) and all, or not at
// all. One found that is not to be trusted is not used (and not removed: it may be in use
// by its owner).
int OpenOrMake(const std::string& path, int flags, const Protection& protection, int* fd,
               std::string* problem, size_t size = 0);
int OpenOrMake(const std::string& path, int flags, const Protection& protection,
               const Keepers& keepers, int* fd, std::string* problem, size_t size = 0);

// Opens a file of the machine's keepers that every user of the machine uses under its name
// (kMachineWideFile), as OpenOrMake does, but only a keeper makes it, and a new one gets
// its content from layOut (0 or an errno value) before it appears. A keeper also removes
// one that is not to be trusted (no keeper made it as it is, so nobody keeps it) and makes
// it afresh, telling why in *removed; both under the keepers' lock at lockPath, which
// lies in a folder where nobody else could have put a file first. Anyone else only
// opens it.
int OpenOrRemake(const std::string& path, const std::string& lockPath, int flags,
                 const Protection& protection, const Keepers& keepers,
                 const std::function<int(int fd)>& layOut, int* fd, std::string* problem,
                 std::string* removed);

// Writes all the bytes at offset.
int WriteAllAt(int fd, unsigned long long offset, const char* bytes, size_t size);

// Removes the entries of folder whose names begin with one of the prefixes: the
// temporary files of writers that were killed. Only while holding the lock under which
// such files are made.
void RemoveLeftovers(const std::string& folder, const std::vector<std::string>& prefixes);

// The folder part of a path and its last component.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

} // namespace winhost::host
