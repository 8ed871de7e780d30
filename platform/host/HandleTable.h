// The process's handle table: every kernel object of the process is reached through it.
#pragma once

#include "host/KernelObject.h"
#include "winhost/errors.h"
#include "winhost/forksafe.h"
#include "winhost/lasterror.h"
#include "winhost/types.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace winhost::host {

class HandleTable {
public:
    // The table of this process. It lives as long as the process (no exit handler).
    static HandleTable& Process();

    // A new handle onto the object; null (ERROR_NO_SYSTEM_RESOURCES) when the table is
    // full.
    HANDLE Add(std::shared_ptr<KernelObject> object);
    // The object of an open handle, or null for anything else.
    std::shared_ptr<KernelObject> Find(HANDLE handle) const;
    // Closes the handle and hands the object back (null when the handle was not open), so
    // that the caller lets it go outside the table's lock.
    std::shared_ptr<KernelObject> Remove(HANDLE handle);

private:
    // A handle value carries its slot and the slot's generation, so that a closed handle
    // stays invalid until its slot has been reused many times over. Values stay within
    // 32 bits, as the platform's handles do.
    struct Entry {
        std::shared_ptr<KernelObject> object;
        uint32_t generation = 0;
    };
    static constexpr uint32_t kSlotBits = 20;
    static constexpr uint32_t kGenerationBits = 10;

    static HANDLE Encode(uint32_t slot, uint32_t generation);
    const Entry* Decode(HANDLE handle, uint32_t* slot) const;

    mutable ForkSafeMutex myLock;
    std::vector<Entry> myEntries;
    std::deque<uint32_t> myFreeSlots; // the longest free is reused first
};

// The object of a handle as the kind the caller needs; null with ERROR_INVALID_HANDLE as
// the thread's last error when the handle is not open or is of another kind.
template <class T> std::shared_ptr<T> FindObjectOf(HANDLE handle) {
    std::shared_ptr<KernelObject> found = HandleTable::Process().Find(handle);
    T* object = found && found->IsKind(&T::kKind) ? static_cast<T*>(found.get()) : nullptr;
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::shared_ptr<T>(std::move(found), object);
}

// A handle onto a new object; null with the last error set when the table is full.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);

} // namespace winhost::host
