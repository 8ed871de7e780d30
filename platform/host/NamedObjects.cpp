#include "host/NamedObjects.h"

#include "host/ForkHooks.h"
#include "host/SharedDomain.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/system.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>

namespace winhost::host {
namespace {

// What this process holds of one named object: its local object (shared by every handle
// of the process onto it) and how many holds keep the process's bit in the table set.
struct Record {
    uint32_t generation = 0;
    std::weak_ptr<KernelObject> object;
    unsigned holds = 0;
};

// The local records. The lock is taken before the table's lock, never after; it is
// recursive because a local object that goes under it lets go of its hold.
struct Records {
    std::recursive_mutex* lock = new std::recursive_mutex; // replaced in a forked child
    std::map<int, Record> byIndex;
};

Records& TheRecords() {
    static Records* records = new Records; // lives for the process, as the table does
    return *records;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheRecords(), true); // see winhost/forksafe.h

void BeforeFork() {
    TheRecords().lock->lock();
}
void AfterForkParent() {
    TheRecords().lock->unlock();
}

// A forked child inherits the parent's handles and so its local objects: the child holds
// them too, as its own process.
void AfterForkChild() {
    Records& records = TheRecords();
    records.lock = new std::recursive_mutex; // the old one belongs to a thread of the parent
    if (records.byIndex.empty())
        return;
    DWORD error = 0;
    MachineObjects* table = MachineObjects::Instance(&error);
    if (!table)
        return;
    table->Lock();
    int slot = table->MySlot(&error);
    for (auto& [index, record] : records.byIndex) {
        SharedEntry& entry = table->At(index);
        if (slot >= 0 && record.holds > 0 && entry.kind != ObjectKind::None &&
            entry.generation == record.generation)
            table->AddHolder(entry, slot);
    }
    table->Unlock();
}

[[maybe_unused]] const bool theForkHooks =
    (AddForkHook({BeforeFork, AfterForkParent, AfterForkChild}), true);

// Keeps this process's bit of an entry set while it lives.
class Hold {
public:
    Hold(MachineObjects& table, int index, uint32_t generation)
        : myTable(table), myIndex(index), myGeneration(generation) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
        Records& records = TheRecords();
        std::lock_guard guard(*records.lock);
        auto it = records.byIndex.find(myIndex);
        if (it == records.byIndex.end() || it->second.generation != myGeneration ||
            --it->second.holds > 0)
            return;
        records.byIndex.erase(it);
        myTable.Lock();
        DWORD error = 0;
        int slot = myTable.MySlot(&error);
        if (slot >= 0)
            myTable.DropHolder(myIndex, myGeneration, slot);
        myTable.Unlock();
    }

private:
    MachineObjects& myTable;
    int myIndex;
    uint32_t myGeneration;
};

class TableLock {
public:
    explicit TableLock(MachineObjects& table) : myTable(table) { myTable.Lock(); }
    ~TableLock() { myTable.Unlock(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    MachineObjects& myTable;
};

// The name in the machine's namespace. This machine has one session, so the session's
// namespace and the global one are the same, as they are for the system's services.
DWORD NormalName(LPCSTR name, std::string* out) {
    std::string n(name);
    for (const char* prefix : {"Global\\", "Local\\"})
        if (n.rfind(prefix, 0) == 0) {
            n.erase(0, std::strlen(prefix));
            break;
        }
    if (n.size() > MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    if (n.find('\\') != std::string::npos)
        return ERROR_PATH_NOT_FOUND;
    *out = n;
    return ERROR_SUCCESS;
}

bool GrantsEveryone(const hosted::DescriptorInfo& info) {
    for (const hosted::AccessEntry& e : info.entries)
        if (e.allowed && (e.sid == "S-1-1-0" || e.sid == "S-1-5-32-545" || e.sid == "S-1-5-11"))
            return true;
    return false;
}

ObjectProtection ProtectionOf(LPSECURITY_ATTRIBUTES security) {
    if (!security || !security->lpSecurityDescriptor)
        return ObjectProtection::Default;
    hosted::DescriptorInfo info;
    if (!hosted::DescribeSecurityDescriptor(security->lpSecurityDescriptor, &info))
        return ObjectProtection::Default;
    // A null access list grants everyone everything; a descriptor without one leaves the
    // object the creator's default protection, as the system does.
    if (info.nullDacl || GrantsEveryone(info))
        return ObjectProtection::Everyone;
    if (!info.hasDacl)
        return ObjectProtection::Default;
    return ObjectProtection::Administrators;
}

bool MayOpen(const SharedEntry& entry) {
    switch (entry.protection) {
    case ObjectProtection::Everyone:
        return true;
    case ObjectProtection::Administrators:
        return CallerIsAdministrator();
    case ObjectProtection::Default:
        break;
    }
    return CallerIsAdministrator() || geteuid() == entry.creatorUid;
}

// The local object of an entry: the process's existing one, or a new one with a hold.
std::shared_ptr<KernelObject> LocalObject(const NamedRequest& request, SharedDomain& domain,
                                          SharedEntry& entry, int slot) {
    MachineObjects& table = domain.Table();
    int index = table.IndexOf(&entry);
    Records& records = TheRecords();
    Record& record = records.byIndex[index];
    if (record.generation != entry.generation) // a record left by an object that went
        record = Record{entry.generation, {}, 0};
    if (auto existing = record.object.lock())
        return existing;
    auto hold = std::make_shared<Hold>(table, index, entry.generation);
    if (record.holds++ == 0)
        table.AddHolder(entry, slot);
    auto object = request.make(domain, entry, std::move(hold));
    // The hold of a failed make has gone and may have taken the record with it.
    if (object)
        records.byIndex[index].object = object;
    return object;
}

} // namespace

bool CallerIsAdministrator() {
    // The identity of a process changes rarely (a test child that drops to an ordinary
    // user); the answer is kept for the identity it was given for.
    static std::atomic<uint64_t> cached{0}; // euid + 1 in the high half, answer in bit 0
    uint64_t uid = geteuid();
    uint64_t c = cached.load(std::memory_order_relaxed);
    if (c && (c >> 32) == uid + 1)
        return (c & 1) != 0;
    bool admin = IsUserAdmin() != FALSE;
    cached.store(((uid + 1) << 32) | (admin ? 1 : 0), std::memory_order_relaxed);
    return admin;
}

std::shared_ptr<KernelObject> CreateOrOpenNamed(const NamedRequest& request, bool* existed,
                                                DWORD* error) {
    *existed = false;
    std::string name;
    if ((*error = NormalName(request.name, &name)) != ERROR_SUCCESS)
        return nullptr;
    SharedDomain* domain = SharedDomain::Instance();
    if (!domain) {
        DWORD e = ERROR_SUCCESS;
        MachineObjects::Instance(&e);
        *error = e ? e : ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    MachineObjects& table = domain->Table();
    Records& records = TheRecords();
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard guard(*records.lock);
        TableLock lock(table);
        int slot = table.MySlot(error);
        if (slot < 0)
            return nullptr;
        // Whatever dead processes left behind goes before the name is looked up, so that
        // no stale object meets the next start.
        table.Reap();
        SharedEntry* entry = table.Find(name);
        if (entry) {
            if (entry->kind != request.kind) {
                *error = ERROR_INVALID_HANDLE;
                return nullptr;
            }
            if (!MayOpen(*entry)) {
                *error = ERROR_ACCESS_DENIED;
                return nullptr;
            }
            *existed = true;
        } else if (request.openOnly) {
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        } else {
            entry = table.Add(name, request.kind, error);
            if (!entry)
                return nullptr;
            entry->protection = ProtectionOf(request.security);
            entry->creatorUid = geteuid();
            entry->creatorClass = geteuid() == 0            ? CreatorClass::System
                                  : CallerIsAdministrator() ? CreatorClass::Administrator
                                                            : CreatorClass::User;
            DWORD initError = request.init ? request.init(*entry) : ERROR_SUCCESS;
            if (initError != ERROR_SUCCESS) {
                // Nobody holds it yet: the entry goes at once.
                table.AddHolder(*entry, slot);
                table.DropHolder(table.IndexOf(entry), entry->generation, slot);
                *error = initError;
                return nullptr;
            }
        }
        object = LocalObject(request, *domain, *entry, slot);
    }
    *error = ERROR_SUCCESS;
    return object;
}

} // namespace winhost::host
