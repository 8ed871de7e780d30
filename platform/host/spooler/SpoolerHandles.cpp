#include "host/spooler/SpoolerHandles.h"

#include "winhost/forksafe.h"

#include <map>
#include <mutex>

namespace winhost::host {
namespace {

struct Table {
    ForkSafeMutex lock;
    std::map<uintptr_t, SpoolerHandleEntry> entries;
    // Values apart from the kernel's handles, never given twice.
    uintptr_t next = 0x5B000000;
};

Table& TheTable() {
    static Table* table = new Table; // for the life of the process; no exit handler
    return *table;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheTable(), true); // see winhost/forksafe.h

} // namespace

HANDLE AddSpoolerHandle(const SpoolerHandleEntry& entry) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    uintptr_t value = t.next;
    t.next += 8;
    t.entries[value] = entry;
    return reinterpret_cast<HANDLE>(value);
}

bool FindSpoolerHandle(HANDLE handle, SpoolerHandleEntry* entry) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.entries.end())
        return false;
    *entry = it->second;
    return true;
}

bool RemoveSpoolerHandle(HANDLE handle, SpoolerHandleEntry* entry) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.entries.end())
        return false;
    *entry = it->second;
    t.entries.erase(it);
    return true;
}

void DropSpoolerHandles(hosted::SpoolerService* service) {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end();)
        it = it->second.service == service ? t.entries.erase(it) : std::next(it);
}

} // namespace winhost::host
