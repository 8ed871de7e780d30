#include "foundation/CriticalSection.h"

namespace Zorvik::Threads {

CriticalSection::CriticalSection() {
    winhost::InitializeCriticalSection(&mySection);
}

CriticalSection::~CriticalSection() {
    winhost::DeleteCriticalSection(&mySection);
}

void CriticalSection::Lock() {
    winhost::EnterCriticalSection(&mySection);
}

bool CriticalSection::TryLock() {
    return winhost::TryEnterCriticalSection(&mySection) != FALSE;
}

void CriticalSection::Unlock() {
    winhost::LeaveCriticalSection(&mySection);
}

} // namespace Zorvik::Threads
