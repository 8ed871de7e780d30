#include "foundation/JointLock.h"

#include "winhost/sync.h"

namespace Zorvik::Threads {

JointLock::JointLock(HANDLE aFirst, HANDLE aSecond) : myObjects{aFirst, aSecond} {}

bool JointLock::Lock(DWORD aMilliSeconds) {
    DWORD result = winhost::WaitForMultipleObjects(2, myObjects, TRUE, aMilliSeconds);
    return result < winhost::WAIT_OBJECT_0 + 2 ||
           (result >= winhost::WAIT_ABANDONED_0 && result < winhost::WAIT_ABANDONED_0 + 2);
}

} // namespace Zorvik::Threads
