#include "support/SharedRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace lumo::bench {

SharedRing* SharedRing::MakeShared(int aCount) {
    void* memory = mmap(nullptr, sizeof(SharedRing) * static_cast<size_t>(aCount),
                        PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* rings = static_cast<SharedRing*>(memory);
    for (int i = 0; i < aCount; ++i)
        new (&rings[i]) SharedRing;
    return rings;
}

void SharedRing::FreeShared(SharedRing* theRings, int aCount) {
    if (theRings)
        munmap(theRings, sizeof(SharedRing) * static_cast<size_t>(aCount));
}

SharedRing::SharedRing() {
    pthread_mutexattr_t lockAttributes;
    pthread_mutexattr_init(&lockAttributes);
    pthread_mutexattr_setpshared(&lockAttributes, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&myLock, &lockAttributes);
    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
    pthread_cond_init(&myDataThere, &conditionAttributes);
    pthread_cond_init(&myRoomThere, &conditionAttributes);
}

bool SharedRing::Write(const void* aData, size_t n) {
    const auto* data = static_cast<const uint8_t*>(aData);
    pthread_mutex_lock(&myLock);
    while (n > 0) {
        while (myCount == kSize)
            pthread_cond_wait(&myRoomThere, &myLock);
        uint32_t at = (myReadPosition + myCount) % kSize;
        size_t part = std::min<size_t>({n, kSize - myCount, kSize - at});
        std::memcpy(myBytes + at, data, part);
        myCount += static_cast<uint32_t>(part);
        data += part;
        n -= part;
        pthread_cond_signal(&myDataThere);
    }
    pthread_mutex_unlock(&myLock);
    return true;
}

bool SharedRing::Read(void* aBuffer, size_t n) {
    auto* out = static_cast<uint8_t*>(aBuffer);
    pthread_mutex_lock(&myLock);
    while (n > 0) {
        while (myCount == 0)
            pthread_cond_wait(&myDataThere, &myLock);
        size_t part = std::min<size_t>({n, myCount, kSize - myReadPosition});
        std::memcpy(out, myBytes + myReadPosition, part);
        std::memset(myBytes + myReadPosition, 0, part);
        myReadPosition = static_cast<uint32_t>((myReadPosition + part) % kSize);
        myCount -= static_cast<uint32_t>(part);
        out += part;
        n -= part;
        pthread_cond_signal(&myRoomThere);
    }
    pthread_mutex_unlock(&myLock);
    return true;
}

} // namespace lumo::bench
