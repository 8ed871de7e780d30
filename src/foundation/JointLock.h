// A lock over two objects (a mutex and an event, as a rule) that takes both in one step
// or neither, so that no other thread can come between the two.
#pragma once

#include "winhost/types.h"

namespace Zorvik::Threads {

class JointLock {
public:
    // The objects stay their owners'; the lock only waits for them.
    JointLock(HANDLE aFirst, HANDLE aSecond);
    virtual ~JointLock() = default;

    // True when both were taken within the time-out (an abandoned mutex counts as taken).
    bool Lock(DWORD aMilliSeconds);

private:
    HANDLE myObjects[2];
};

} // namespace Zorvik::Threads
