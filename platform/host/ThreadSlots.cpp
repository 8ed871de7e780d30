// Thread-local slots: a fixed table per thread in the platform library's own (static)
// thread storage. Each slot of the process carries a generation, bumped at every
// allocation and free; a thread's value counts only while it was set in the slot's
// current generation, so a new or freed slot reads null in every thread without the
// platform having to visit the threads.
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/thread.h"

#include <atomic>
#include <cstdint>

namespace winhost {
namespace {

struct SlotOfProcess {
    std::atomic<bool> taken{false};
    std::atomic<uint64_t> generation{0};
};

struct SlotOfThread {
    LPVOID value = nullptr;
    uint64_t generation = 0;
};

SlotOfProcess theSlots[TLS_MINIMUM_AVAILABLE];
thread_local SlotOfThread theValues[TLS_MINIMUM_AVAILABLE];

bool Taken(DWORD index) {
    return index < TLS_MINIMUM_AVAILABLE && theSlots[index].taken.load(std::memory_order_acquire);
}

} // namespace

DWORD TlsAlloc() {
    for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; ++i) {
        bool expected = false;
        if (theSlots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            theSlots[i].generation.fetch_add(1, std::memory_order_acq_rel);
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    if (!Taken(index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    theSlots[index].generation.fetch_add(1, std::memory_order_acq_rel);
    theSlots[index].taken.store(false, std::memory_order_release);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    if (!Taken(index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    const SlotOfThread& mine = theValues[index];
    return mine.generation == theSlots[index].generation.load(std::memory_order_acquire)
               ? mine.value
               : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (!Taken(index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    theValues[index] = {value, theSlots[index].generation.load(std::memory_order_acquire)};
    return TRUE;
}

} // namespace winhost
