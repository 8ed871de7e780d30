#include "host/registry/HiveCounter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost::host::reg {

namespace {

// The file's size: the count, and room for what later versions may keep beside it.
constexpr size_t kFileSize = 64;

} // namespace

HiveCounter::~HiveCounter() {
    Detach();
}

bool HiveCounter::Attach(const Protection& protection, bool forWriting, std::string* problem) {
    Detach();
    int fd = -1;
    int error = forWriting ? OpenOrMake(myPath, O_RDWR, protection, &fd, problem, kFileSize)
                           : OpenTrusted(myPath, O_RDONLY, protection, &fd, problem);
    if (error != 0)
        return false;
    struct stat st {};
    bool usable = fstat(fd, &st) == 0 && Usable(st, protection);
    void* map = MAP_FAILED;
    if (usable)
        map =
            mmap(nullptr, kFileSize, PROT_READ | (forWriting ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return false;
    myCount = static_cast<uint64_t*>(map);
    myWritable = forWriting;
    myDevice = static_cast<uint64_t>(st.st_dev);
    myInode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool HiveCounter::Usable(const struct stat& status, const Protection& protection) {
    // A count that others could hold still, or that some writer of the hive could not
    // move, would let readers miss changes.
    return status.st_size >= static_cast<off_t>(kFileSize) &&
           Distrust(status, protection).empty() && EveryKeeperMayWrite(status, protection);
}

bool HiveCounter::StillUsable(const Protection& protection) const {
    struct stat st {};
    return myCount && lstat(myPath.c_str(), &st) == 0 &&
           static_cast<uint64_t>(st.st_dev) == myDevice &&
           static_cast<uint64_t>(st.st_ino) == myInode && Usable(st, protection);
}

void HiveCounter::Detach() {
    if (myCount)
        munmap(myCount, kFileSize);
    myCount = nullptr;
    myWritable = false;
}

uint64_t HiveCounter::Value() const {
    return myCount ? __atomic_load_n(myCount, __ATOMIC_ACQUIRE) : 0;
}

void HiveCounter::Begin() {
    if (!myCount || !myWritable)
        return;
    uint64_t value = __atomic_load_n(myCount, __ATOMIC_RELAXED);
    // Odd already: a writer was killed in its change; this one goes on from there.
    if (Settled(value))
        __atomic_store_n(myCount, value + 1, __ATOMIC_SEQ_CST);
}

uint64_t HiveCounter::End() {
    if (!myCount || !myWritable)
        return 0;
    uint64_t value = __atomic_load_n(myCount, __ATOMIC_RELAXED);
    uint64_t settled = Settled(value) ? value + 2 : value + 1;
    __atomic_store_n(myCount, settled, __ATOMIC_RELEASE);
    return settled;
}

} // namespace winhost::host::reg
