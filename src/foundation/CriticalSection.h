// A recursive lock within the process (the system's critical section), and the scoped
// holder that takes it for a block. The thread that holds it may take it again and must
// leave it as often; the holder does that at the end of its scope.
#pragma once

#include "winhost/sync.h"

namespace Zorvik::Threads {

class CriticalSection {
public:
    CriticalSection();
    virtual ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock();
    // True when the section was free or already the caller's; never waits.
    bool TryLock();
    void Unlock();

private:
    winhost::CRITICAL_SECTION mySection;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& aSection) : mySection(aSection) {
        mySection.Lock();
    }
    ~CriticalSectionLock() { mySection.Unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& mySection;
};

} // namespace Zorvik::Threads
