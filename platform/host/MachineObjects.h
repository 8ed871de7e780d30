// The machine's table of named kernel objects: one file in the machine's run folder,
// mapped by every process of the machine that uses a named mutex, event or file mapping.
// It holds the objects' names, states, protection and holders, the registered processes,
// the lock over all of it and the futex words on which waiting threads sleep. The
// machine's keepers make it (SharedFiles.h); every user of the machine maps it writable.
#pragma once

#include "host/EventObject.h"
#include "host/MutexObject.h"
#include "winhost/types.h"

#include <cstdint>
#include <pthread.h>
#include <string>

namespace winhost::host {

enum class ObjectKind : uint32_t { None = 0, Mutex = 1, Event = 2, Mapping = 3 };

// Who may open an object, as its creator's security descriptor said.
enum class ObjectProtection : uint32_t {
    Default = 0,        // no descriptor: its creator and the administrators
    Everyone = 1,       // a descriptor without an access list (or a null one)
    Administrators = 2, // an access list: the administrators (and the system) alone
};

// What the creator of an object was.
enum class CreatorClass : uint32_t { System = 0, Administrator = 1, User = 2 };

inline constexpr unsigned kMaxProcesses = 256;
inline constexpr unsigned kMaxObjects = 2048;
inline constexpr unsigned kHolderWords = kMaxProcesses / 64;

struct ProcessSlot {
    int32_t pid; // 0: free
    uint32_t reserved;
    uint64_t startTime; // the process's start in clock ticks since boot: a reused pid differs
};

struct SharedEntry {
    ObjectKind kind; // None: free
    uint32_t generation;
    uint32_t hash;
    uint32_t wake; // futex word: bumped at every change of the object's state
    char name[MAX_PATH + 4];
    MutexState mutex;
    EventState event;
    uint64_t mappingSize;
    uint32_t fileId; // the mapping's backing file in the objects folder
    ObjectProtection protection;
    uint32_t creatorUid;
    CreatorClass creatorClass;
    uint64_t holders[kHolderWords]; // one bit a process slot that holds a handle
};

struct TableHeader {
    uint32_t magic;
    uint32_t version;
    uint64_t size;
    pthread_mutex_t lock;  // robust and shared: a process that dies holding it releases it
    uint32_t multiWake;    // futex word of the waits for several objects at once
    uint32_t multiWaiters; // how many threads sleep on it
    uint32_t nextFileId;
    uint32_t reserved;
    ProcessSlot processes[kMaxProcesses];
    SharedEntry entries[kMaxObjects];
};

struct Keepers;

// Opens the table of the machine that keepers keep for reading and writing: used only when
// it and its folders are the keepers' own, and made (or made afresh in place of one that
// is not to be trusted) when the caller is a keeper. 0, or an errno value with what went
// wrong in *problem (EPERM: what was found is not to be trusted).
int OpenObjectTable(const Keepers& keepers, int* fd, std::string* problem);

// The table's file name in the objects folder. It names the table's layout, so that a
// build of another layout never maps this one (the machine outlives the builds that use
// it): each finds, or makes, a table of its own.
std::string ObjectTableName();

class MachineObjects {
public:
    // The table of this process's machine, mapped on first use; null with the error (the
    // last error is set too) when the machine's run folder cannot hold it.
    static MachineObjects* Instance(DWORD* error);

    // The lock over the whole table. The calling thread may take it again (it counts);
    // a holder that died leaves it to the next taker, who then clears up after the dead.
    void Lock();
    void Unlock();
    bool Held() const;

    // The rest is called with the lock held.

    // This process's slot, registered on first use; -1 (ERROR_NO_SYSTEM_RESOURCES) when
    // every slot is taken by a live process.
    int MySlot(DWORD* error);
    // Clears up after every registered process that has died: its mutexes are abandoned,
    // its holds let go, objects held by nobody any more removed.
    void Reap();
    // Whether the process with this id (as a mutex records its owner's) is alive.
    bool ProcessAlive(DWORD pid);

    SharedEntry* Find(const std::string& name);
    // A new entry, its kind and name set, everything else zero; null
    // (ERROR_NO_SYSTEM_RESOURCES) when the table is full.
    SharedEntry* Add(const std::string& name, ObjectKind kind, DWORD* error);
    int IndexOf(const SharedEntry* entry) const;
    SharedEntry& At(int index) { return myTable->entries[index]; }
    // The entry whose mutex or event state lives at this address, or null.
    SharedEntry* EntryOfState(const void* state);

    void AddHolder(SharedEntry& entry, int slot);
    // Lets go of a hold; the object goes when nobody holds it. Nothing when the entry was
    // reused meanwhile (its generation differs).
    void DropHolder(int index, uint32_t generation, int slot);

    // Wakes every thread that sleeps on the entry.
    void WakeEntry(SharedEntry& entry);
    TableHeader& Header() { return *myTable; }

    // The folder of the files that back the mappings, in which every user makes their own,
    // and the file that backs a mapping.
    std::string MappingsFolder() const;
    std::string MappingPath(uint32_t fileId) const;
    uint32_t NewFileId();

private:
    explicit MachineObjects(TableHeader* table, std::string folder)
        : myTable(table), myFolder(std::move(folder)) {}
    void Free(SharedEntry& entry);
    bool SlotAlive(const ProcessSlot& slot);

    TableHeader* myTable;
    std::string myFolder;
};

// Futex waits and wakes on words of the table, shared by every process that maps it.
// Waits until the word differs from value, a wake comes, or the absolute end (on the
// monotonic clock; none: no limit) passes.
// False when the end passed (as far as the kernel told).
bool FutexWait(uint32_t* word, uint32_t value, const struct timespec* end);
// The same on several words at once: it ends when any of them changes. -1 when the kernel
// has no such wait (the caller falls back to one word for all).
int FutexWaitAny(uint32_t* const* words, const uint32_t* values, unsigned count,
                 const struct timespec* end);
void FutexWakeAll(uint32_t* word);

} // namespace winhost::host
