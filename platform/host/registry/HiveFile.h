// The file operations of a hive: what the hive's file is now, reading it from an offset,
// the machine-wide write lock, appending at the committed end, and replacing the file
// whole. Each returns 0 or an errno value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winhost::host::reg {

struct FileState {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;

    bool SameFile(const FileState& o) const {
        return exists == o.exists && device == o.device && inode == o.inode;
    }
};

int StatFile(const std::string& path, FileState* state);

// Reads the file from offset to its end; state describes the file that was read.
int ReadFileFrom(const std::string& path, uint64_t offset, FileState* state, std::string* bytes);

// Writes bytes at offset, first cutting off whatever lies beyond it (the remains of a
// writer that was killed). A failed write cuts the file back to offset.
int WriteAt(const std::string& path, uint64_t offset, std::string_view bytes);

// Writes bytes at offset and leaves them, as a writer killed half-way would (used by
// fault injection only).
int WriteTorn(const std::string& path, uint64_t offset, std::string_view bytes);

// Replaces the file with new content: written under a temporary name and renamed, so that
// every reader sees the old file or the new one. A new file keeps the old one's mode.
int ReplaceFile(const std::string& path, std::string_view bytes, FileState* state);

// Creates a folder and its parents.
int MakeFolders(const std::string& path);

// The machine-wide lock of one hive's writers, held while it lives.
class HiveLock {
public:
    explicit HiveLock(const std::string& lockPath);
    ~HiveLock();
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    int Error() const { return myError; }

private:
    int myFd = -1;
    int myError = 0;
};

} // namespace winhost::host::reg
