// The plainest pipe between two processes over shared memory: a ring of 1 KiB with its
// count and read position, in memory mapped once before the processes part, guarded by a
// process-shared mutex and two process-shared condition variables (data there, room
// there). Reads and writes block until all their bytes have passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace lumo::bench {

class SharedRing {
public:
    static constexpr uint32_t kSize = 1024;

    // aCount rings in one anonymous shared mapping, for a fork to share; fresh ones for
    // every server (one killed inside a ring leaves it locked).
    static SharedRing* MakeShared(int aCount);
    static void FreeShared(SharedRing* theRings, int aCount);

    bool Write(const void* aData, size_t n);
    bool Read(void* aBuffer, size_t n);

private:
    SharedRing();

    pthread_mutex_t myLock;
    pthread_cond_t myDataThere;
    pthread_cond_t myRoomThere;
    uint32_t myCount = 0;
    uint32_t myReadPosition = 0;
    uint8_t myBytes[kSize];
};

} // namespace lumo::bench
