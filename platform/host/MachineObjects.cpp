#include "host/MachineObjects.h"

#include "host/CurrentThread.h"
#include "host/SharedFiles.h"
#include "winhost/errors.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace winhost::host {
namespace {

constexpr uint32_t kMagic = 0x4F424A4C; // "LJBO"
constexpr uint32_t kVersion = 1;

// How often this thread holds the table's lock.
thread_local int theDepth = 0;

uint32_t NameHash(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return h;
}

// The start time of a process (field 22 of its stat record) and whether it still runs
// (a zombie has ended). False when there is no such process.
bool ReadProcess(int32_t pid, uint64_t* startTime) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')'); // the command name may hold anything
    if (!p || p[1] != ' ')
        return false;
    char state = p[2];
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    // Fields after the name: 3 state ... 22 starttime.
    const char* q = p + 2;
    for (int field = 3; field < 22 && *q; ++q)
        if (*q == ' ')
            ++field;
    *startTime = std::strtoull(q, nullptr, 10);
    return true;
}

std::string ObjectsFolder(const std::string& machine) {
    return machine + "/run/kernel";
}

// Lays out a new table in the file that will hold it, before the file appears under its
// name, so that no process ever maps a half-made table.
int LayOutTable(int fd) {
    if (ftruncate(fd, sizeof(TableHeader)) != 0)
        return errno;
    void* base = mmap(nullptr, sizeof(TableHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
        return errno;
    auto* table = static_cast<TableHeader*>(base);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&table->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    table->size = sizeof(TableHeader);
    table->version = kVersion;
    table->magic = kMagic;
    munmap(base, sizeof(TableHeader));
    return 0;
}

TableHeader* MapTable(DWORD* error) {
    int fd = -1;
    std::string problem;
    if (int e = OpenObjectTable(MachineKeepers(), &fd, &problem); e != 0) {
        // Told once (the process keeps the answer), so that a service shows why it fails.
        std::fprintf(stderr, "winhost: named objects: %s\n", problem.c_str());
        *error = e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    struct stat st {};
    void* base = MAP_FAILED;
    if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == sizeof(TableHeader))
        base = mmap(nullptr, sizeof(TableHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) {
        *error = ERROR_INVALID_DATA;
        return nullptr;
    }
    auto* table = static_cast<TableHeader*>(base);
    if (table->magic != kMagic || table->version != kVersion ||
        table->size != sizeof(TableHeader)) {
        munmap(base, sizeof(TableHeader));
        *error = ERROR_INVALID_DATA;
        return nullptr;
    }
    return table;
}

bool HolderEmpty(const SharedEntry& entry) {
    for (uint64_t word : entry.holders)
        if (word)
            return false;
    return true;
}

} // namespace

std::string ObjectTableName() {
    return "objects." + std::to_string(kVersion) + "." + std::to_string(sizeof(TableHeader));
}

int OpenObjectTable(const Keepers& keepers, int* fd, std::string* problem) {
    // Whoever owns a folder on the way could put a table of their own in its place.
    std::string run = keepers.machine + "/run";
    bool keeper = IsKeeper(geteuid(), keepers);
    for (const std::string& folder : {run, ObjectsFolder(keepers.machine)}) {
        std::string distrust;
        int e = 0;
        if (keeper)
            e = MakeFolder(folder, FolderKind::Administrators, keepers.administrators, &distrust);
        else if (!(distrust = DistrustFolder(folder, FolderKind::Administrators, keepers)).empty())
            e = EPERM;
        if (e != 0) {
            *problem = e == EPERM ? "the folder " + folder + " is not used: it " + distrust
                                  : "cannot make " + folder + ": " + std::strerror(e);
            return e;
        }
    }
    // The keepers' lock lies in the run folder, which was never open to others.
    std::string path = ObjectsFolder(keepers.machine) + "/" + ObjectTableName();
    std::string found, removed;
    int e = OpenOrRemake(path, run + "/objects.lock", O_RDWR, kMachineWideFile, keepers,
                         LayOutTable, fd, &found, &removed);
    if (e == EPERM)
        *problem = path + " not used: it " + found;
    else if (e != 0)
        *problem = "cannot open " + path + ": " + std::strerror(e);
    if (!removed.empty())
        std::fprintf(stderr, "winhost: named objects: %s made afresh in place of one that %s\n",
                     path.c_str(), removed.c_str());
    return e;
}

bool FutexWait(uint32_t* word, uint32_t value, const struct timespec* end) {
    long rc =
        syscall(SYS_futex, word, FUTEX_WAIT_BITSET, value, end, nullptr, FUTEX_BITSET_MATCH_ANY);
    return !(rc != 0 && errno == ETIMEDOUT);
}

int FutexWaitAny(uint32_t* const* words, const uint32_t* values, unsigned count,
                 const struct timespec* end) {
#ifdef SYS_futex_waitv
    futex_waitv waiters[64] = {};
    if (count > 64)
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        waiters[i].val = values[i];
        waiters[i].uaddr = reinterpret_cast<uintptr_t>(words[i]);
        waiters[i].flags = FUTEX_32; // shared between processes: no private flag
    }
    long rc = syscall(SYS_futex_waitv, waiters, count, 0, end, CLOCK_MONOTONIC);
    if (rc < 0 && errno == ENOSYS)
        return -1;
    return rc < 0 && errno == ETIMEDOUT ? 0 : 1;
#else
    return -1;
#endif
}

void FutexWakeAll(uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

namespace {
ForkSafeMutex& InstanceLock() {
    static auto* lock = new ForkSafeMutex; // lives for the process
    return *lock;
}
[[maybe_unused]] const bool theMadeAtLoad = (InstanceLock(), true); // see winhost/forksafe.h
} // namespace

MachineObjects* MachineObjects::Instance(DWORD* error) {
    // Mapped once and kept for the life of the process (no exit handler), as threads may
    // still end and abandon their mutexes while the process exits.
    static MachineObjects* instance = nullptr;
    static DWORD failure = ERROR_SUCCESS;
    std::lock_guard guard(InstanceLock());
    if (!instance && failure == ERROR_SUCCESS) {
        DWORD e = ERROR_SUCCESS;
        if (TableHeader* table = MapTable(&e))
            instance = new MachineObjects(table, ObjectsFolder(hosted::MachineRoot()));
        else
            failure = e;
    }
    if (!instance) {
        *error = failure;
        SetLastError(failure);
    }
    return instance;
}

void MachineObjects::Lock() {
    if (theDepth++ > 0)
        return;
    int rc = pthread_mutex_lock(&myTable->lock);
    if (rc == EOWNERDEAD) {
        // A process died inside the lock: the table is taken over as it stands, and what
        // the dead process held is cleared up at once.
        pthread_mutex_consistent(&myTable->lock);
        Reap();
    }
}

void MachineObjects::Unlock() {
    if (--theDepth > 0)
        return;
    pthread_mutex_unlock(&myTable->lock);
}

bool MachineObjects::Held() const {
    return theDepth > 0;
}

bool MachineObjects::SlotAlive(const ProcessSlot& slot) {
    if (slot.pid == static_cast<int32_t>(CurrentThread::ProcessId()))
        return true;
    if (kill(slot.pid, 0) != 0 && errno != EPERM)
        return false;
    uint64_t start = 0;
    return ReadProcess(slot.pid, &start) && start == slot.startTime;
}

bool MachineObjects::ProcessAlive(DWORD pid) {
    for (const ProcessSlot& slot : myTable->processes)
        if (slot.pid == static_cast<int32_t>(pid))
            return SlotAlive(slot);
    return false;
}

int MachineObjects::MySlot(DWORD* error) {
    auto me = static_cast<int32_t>(CurrentThread::ProcessId());
    int free = -1;
    for (unsigned i = 0; i < kMaxProcesses; ++i) {
        if (myTable->processes[i].pid == me)
            return static_cast<int>(i);
        if (free < 0 && myTable->processes[i].pid == 0)
            free = static_cast<int>(i);
    }
    if (free < 0) {
        Reap();
        for (unsigned i = 0; i < kMaxProcesses && free < 0; ++i)
            if (myTable->processes[i].pid == 0)
                free = static_cast<int>(i);
    }
    if (free < 0) {
        *error = ERROR_NO_SYSTEM_RESOURCES;
        return -1;
    }
    ProcessSlot& slot = myTable->processes[free];
    slot.startTime = 0;
    ReadProcess(me, &slot.startTime);
    slot.pid = me;
    return free;
}

void MachineObjects::Reap() {
    for (unsigned i = 0; i < kMaxProcesses; ++i) {
        ProcessSlot& slot = myTable->processes[i];
        if (slot.pid == 0 || SlotAlive(slot))
            continue;
        auto dead = static_cast<DWORD>(slot.pid);
        uint64_t bit = uint64_t{1} << (i % 64);
        for (SharedEntry& entry : myTable->entries) {
            if (entry.kind == ObjectKind::None)
                continue;
            if (entry.kind == ObjectKind::Mutex && entry.mutex.owner != 0 &&
                entry.mutex.process == dead) {
                entry.mutex.owner = 0;
                entry.mutex.count = 0;
                entry.mutex.process = 0;
                entry.mutex.abandoned = 1;
                WakeEntry(entry);
            }
            if (entry.holders[i / 64] & bit) {
                entry.holders[i / 64] &= ~bit;
                if (HolderEmpty(entry))
                    Free(entry);
            }
        }
        slot = ProcessSlot{};
    }
}

SharedEntry* MachineObjects::Find(const std::string& name) {
    uint32_t hash = NameHash(name);
    for (SharedEntry& entry : myTable->entries)
        if (entry.kind != ObjectKind::None && entry.hash == hash && name == entry.name)
            return &entry;
    return nullptr;
}

SharedEntry* MachineObjects::Add(const std::string& name, ObjectKind kind, DWORD* error) {
    for (SharedEntry& entry : myTable->entries) {
        if (entry.kind != ObjectKind::None)
            continue;
        uint32_t generation = entry.generation;
        uint32_t wake = entry.wake; // a sleeper of the old object must still see a change
        entry = SharedEntry{};
        entry.generation = generation;
        entry.wake = wake + 1;
        entry.hash = NameHash(name);
        std::memcpy(entry.name, name.c_str(), name.size() + 1);
        entry.kind = kind;
        return &entry;
    }
    *error = ERROR_NO_SYSTEM_RESOURCES;
    return nullptr;
}

int MachineObjects::IndexOf(const SharedEntry* entry) const {
    return static_cast<int>(entry - myTable->entries);
}

SharedEntry* MachineObjects::EntryOfState(const void* state) {
    auto address = reinterpret_cast<uintptr_t>(state);
    auto first = reinterpret_cast<uintptr_t>(&myTable->entries[0]);
    auto end = reinterpret_cast<uintptr_t>(&myTable->entries[kMaxObjects]);
    if (address < first || address >= end)
        return nullptr;
    return &myTable->entries[(address - first) / sizeof(SharedEntry)];
}

void MachineObjects::AddHolder(SharedEntry& entry, int slot) {
    entry.holders[slot / 64] |= uint64_t{1} << (slot % 64);
}

void MachineObjects::DropHolder(int index, uint32_t generation, int slot) {
    SharedEntry& entry = myTable->entries[index];
    if (entry.kind == ObjectKind::None || entry.generation != generation)
        return;
    entry.holders[slot / 64] &= ~(uint64_t{1} << (slot % 64));
    if (HolderEmpty(entry))
        Free(entry);
}

void MachineObjects::Free(SharedEntry& entry) {
    if (entry.kind == ObjectKind::Mapping && entry.fileId)
        unlink(MappingPath(entry.fileId).c_str());
    entry.kind = ObjectKind::None;
    entry.name[0] = 0;
    entry.hash = 0;
    ++entry.generation;
    WakeEntry(entry);
}

void MachineObjects::WakeEntry(SharedEntry& entry) {
    __atomic_add_fetch(&entry.wake, 1, __ATOMIC_SEQ_CST);
    FutexWakeAll(&entry.wake);
    if (myTable->multiWaiters) {
        __atomic_add_fetch(&myTable->multiWake, 1, __ATOMIC_SEQ_CST);
        FutexWakeAll(&myTable->multiWake);
    }
}

std::string MachineObjects::MappingsFolder() const {
    return myFolder + "/mappings";
}

std::string MachineObjects::MappingPath(uint32_t fileId) const {
    return MappingsFolder() + "/mapping-" + std::to_string(fileId);
}

uint32_t MachineObjects::NewFileId() {
    if (++myTable->nextFileId == 0)
        ++myTable->nextFileId;
    return myTable->nextFileId;
}

} // namespace winhost::host
