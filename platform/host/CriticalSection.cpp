// Critical sections: the host's recursive mutex, kept inside the platform's record.

#include "winhost/sync.h"

#include <new>
#include <pthread.h>

namespace winhost {
namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::HostLock));
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

pthread_mutex_t* HostLock(CRITICAL_SECTION* section) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(section->HostLock));
}

} // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (section->HostLock) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_destroy(HostLock(section));
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_lock(HostLock(section));
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return pthread_mutex_trylock(HostLock(section)) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    // A recursive host mutex refuses an unlock by a thread that does not hold it.
    pthread_mutex_unlock(HostLock(section));
}

} // namespace winhost
