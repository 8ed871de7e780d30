#include "host/HandleTable.h"

#include <new>

namespace winhost::host {

HandleTable& HandleTable::Process() {
    static HandleTable* table = new HandleTable; // lives for the process; no exit handler
    return *table;
}
[[maybe_unused]] const bool theMadeAtLoad =
    (HandleTable::Process(), true); // see winhost/forksafe.h

HANDLE HandleTable::Encode(uint32_t slot, uint32_t generation) {
    uintptr_t value = (static_cast<uintptr_t>(generation) << (kSlotBits + 2)) |
                      (static_cast<uintptr_t>(slot + 1) << 2);
    return reinterpret_cast<HANDLE>(value);
}

const HandleTable::Entry* HandleTable::Decode(HANDLE handle, uint32_t* slot) const {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || (value & 3) != 0 || value >> (kSlotBits + kGenerationBits + 2) != 0)
        return nullptr;
    uint32_t index = static_cast<uint32_t>((value >> 2) & ((1u << kSlotBits) - 1));
    uint32_t generation = static_cast<uint32_t>(value >> (kSlotBits + 2));
    if (index == 0 || index > myEntries.size())
        return nullptr;
    const Entry& entry = myEntries[index - 1];
    if (!entry.object || entry.generation != generation)
        return nullptr;
    *slot = index - 1;
    return &entry;
}

HANDLE HandleTable::Add(std::shared_ptr<KernelObject> object) {
    std::lock_guard guard(myLock);
    uint32_t slot;
    if (!myFreeSlots.empty()) {
        slot = myFreeSlots.front();
        myFreeSlots.pop_front();
    } else {
        if (myEntries.size() >= (1u << kSlotBits) - 1)
            return nullptr;
        slot = static_cast<uint32_t>(myEntries.size());
        try {
            myEntries.emplace_back();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    Entry& entry = myEntries[slot];
    entry.object = std::move(object);
    return Encode(slot, entry.generation);
}

std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle) const {
    std::lock_guard guard(myLock);
    uint32_t slot;
    const Entry* entry = Decode(handle, &slot);
    return entry ? entry->object : nullptr;
}

std::shared_ptr<KernelObject> HandleTable::Remove(HANDLE handle) {
    std::lock_guard guard(myLock);
    uint32_t slot;
    if (!Decode(handle, &slot))
        return nullptr;
    Entry& entry = myEntries[slot];
    std::shared_ptr<KernelObject> object = std::move(entry.object);
    entry.object.reset();
    entry.generation = (entry.generation + 1) & ((1u << kGenerationBits) - 1);
    try {
        myFreeSlots.push_back(slot);
    } catch (const std::bad_alloc&) {
        // The slot stays unused: a lost slot is better than a handle that cannot close.
    }
    return object;
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
    HANDLE handle = HandleTable::Process().Add(std::move(object));
    if (!handle)
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return handle;
}

} // namespace winhost::host
