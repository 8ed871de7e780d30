// Threads: started on the host's threads, with the platform's bookkeeping around the
// entry, all of it in libwinhost.

#include "winhost/thread.h"

#include "host/CurrentThread.h"
#include "host/HandleTable.h"
#include "host/NoThrow.h"
#include "host/ProcessDomain.h"
#include "host/ThreadObject.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/lasterror.h"

#include <condition_variable>
#include <limits.h>
#include <mutex>
#include <pthread.h>

namespace winhost {
namespace {

using host::ThreadObject;

// Handed from CreateThread to the new thread; the new thread reports its id through it.
struct ThreadStart {
    LPTHREAD_START_ROUTINE entry;
    LPVOID parameter;
    std::shared_ptr<ThreadObject> object;
    std::mutex lock;
    std::condition_variable started;
    DWORD id = 0;
};

void* RunThread(void* argument) {
    std::shared_ptr<ThreadStart> start = std::move(*std::unique_ptr<std::shared_ptr<ThreadStart>>(
        static_cast<std::shared_ptr<ThreadStart>*>(argument)));
    host::CurrentThread::Begin();
    {
        std::lock_guard guard(start->lock);
        start->id = host::CurrentThread::Id();
        start->started.notify_one();
    }
    DWORD code = start->entry(start->parameter);
    // The thread's mutexes are abandoned before its handle is signalled, so that whoever
    // waited for the thread finds them free.
    host::CurrentThread::End();
    {
        host::DomainLock lock(start->object->Domain());
        start->object->End(code);
    }
    return nullptr;
}

bool StartHostThread(SIZE_T stackSize, std::shared_ptr<ThreadStart> start) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
    auto handed = std::make_unique<std::shared_ptr<ThreadStart>>(std::move(start));
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, RunThread, handed.get());
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return false;
    handed.release(); // the new thread owns it now
    return true;
}

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE entry, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId) {
    return host::OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!entry) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if ((creationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        DWORD error = ERROR_NOT_ENOUGH_MEMORY;
        if (faults::Hit("thread.create", &error)) {
            SetLastError(error);
            return nullptr;
        }
        auto start = std::make_shared<ThreadStart>();
        start->entry = entry;
        start->parameter = parameter;
        start->object = std::make_shared<ThreadObject>(host::ProcessDomain::Instance());
        HANDLE handle = host::NewHandle(start->object);
        if (!handle)
            return nullptr;
        if (!StartHostThread(stackSize, start)) {
            host::HandleTable::Process().Remove(handle);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::unique_lock held(start->lock);
        start->started.wait(held, [&] { return start->id != 0; });
        if (threadId)
            *threadId = start->id;
        return handle;
    });
}

DWORD GetCurrentThreadId() {
    return host::CurrentThread::Id();
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = host::FindObjectOf<ThreadObject>(thread);
    if (!object)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    host::DomainLock lock(object->Domain());
    *exitCode = object->ExitCode();
    return TRUE;
}

} // namespace winhost
