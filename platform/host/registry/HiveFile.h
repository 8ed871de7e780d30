// The file operations of a hive: what the hive's file is now, reading it from an offset,
// the machine-wide write lock, appending at the committed end, and replacing the file
// whole. Each returns 0 or an errno value; EPERM for a file found that is not to be
// trusted (see host/SharedFiles.h), with the reason in *problem.
#pragma once

#include "host/SharedFiles.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace winhost::host::reg {

struct FileState {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    uint32_t mode = 0; // type and permissions
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t links = 0;

    bool SameFile(const FileState& o) const {
        return exists == o.exists && device == o.device && inode == o.inode;
    }
    // The same file, with the same owner and protection: what was found about it holds.
    bool SameLook(const FileState& o) const {
        return SameFile(o) && mode == o.mode && owner == o.owner && group == o.group &&
               links == o.links;
    }
};

// What is at the path itself (a link is not followed).
int StatFile(const std::string& path, FileState* state);

// Reads the file from offset to its end; state describes the file that was read. A
// missing file reads as empty.
int ReadFileFrom(const std::string& path, uint64_t offset, const Protection& protection,
                 FileState* state, std::string* bytes, std::string* problem);

// Opens the hive's file for appending: the file that expected describes, and no other
// (ESTALE when another file has taken the name). The descriptor is the caller's.
int OpenForAppending(const std::string& path, const FileState& expected,
                     const Protection& protection, int* fd, std::string* problem);

// Writes bytes at offset of the open hive, whose size is now size, first cutting off
// whatever lies beyond offset (the remains of a writer that was killed). A failed write
// cuts the file back to offset.
int WriteAt(int fd, uint64_t size, uint64_t offset, std::string_view bytes);

// Writes bytes at offset and leaves them, as a writer killed half-way would (used by
// fault injection only).
int WriteTorn(int fd, uint64_t offset, std::string_view bytes);

// Replaces the file with new content: written under a temporary name of the folder and
// renamed, so that every reader sees the old file or the new one. The new file has the
// protection's owner and mode.
int ReplaceFile(const std::string& path, std::string_view bytes, const Protection& protection,
                FileState* state);

// The names of the temporary files that replacing the file makes (those of writers that
// were killed are removed while the hive's lock is held).
std::string TemporaryPrefix(const std::string& path);

// The machine-wide lock of one hive's writers. Its file can be opened only by those who
// may write the hive, so nobody else can hold it. It stays open between changes; it must
// be opened anew by a forked child (whose inherited descriptor would share the parent's
// lock and exclude nobody) and when another file has taken its name.
class HiveLock {
public:
    HiveLock(std::string lockPath, const Protection& protection)
        : myPath(std::move(lockPath)), myProtection(protection) {}
    ~HiveLock() { Forget(); }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    bool IsOpen() const { return myFd >= 0; }
    // Opens the file (making it when missing) unless it is open, and takes the lock.
    // EPERM, with the reason in *problem, for a file that is not to be trusted.
    int Take(std::string* problem);
    void Give();
    // Whether the file at the path is still the one held open (one look at the path).
    bool StillThere() const;
    // Closes the file (which lets go of the lock).
    void Forget();

private:
    std::string myPath;
    Protection myProtection;
    int myFd = -1;
    uint64_t myDevice = 0;
    uint64_t myInode = 0;
};

// Holds a taken HiveLock until the end of the scope.
class HeldLock {
public:
    explicit HeldLock(HiveLock& lock) : myLock(&lock) {}
    ~HeldLock() {
        if (myLock)
            myLock->Give();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    HiveLock* myLock;
};

} // namespace winhost::host::reg
