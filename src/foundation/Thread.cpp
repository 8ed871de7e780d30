#include "foundation/Thread.h"

#include "foundation/BlockTrace.h"
#include "foundation/ModuleThreads.h"
#include "winhost/handle.h"
#include "winhost/process.h"
#include "winhost/sync.h"
#include "winhost/thread.h"

namespace Zorvik::Threads {
namespace {

HANDLE NewEvent(bool set) {
    return winhost::CreateEventA(nullptr, TRUE, set ? TRUE : FALSE, nullptr);
}

bool Signalled(HANDLE event, DWORD milliseconds) {
    return winhost::WaitForSingleObject(event, milliseconds) == winhost::WAIT_OBJECT_0;
}

void Close(HANDLE& handle) {
    if (handle)
        winhost::CloseHandle(handle);
    handle = nullptr;
}

} // namespace

Thread::Thread()
    : myThreadHandle(nullptr), myParameter(0), myReturnValue(0), myNeverStarted(false),
      myStartedEvent(nullptr), myStoppedEvent(nullptr), myReleaseEvent(nullptr) {
    Util::BlockTrace trace("Thread::Thread");
    myStartedEvent = NewEvent(false);
    myStoppedEvent = NewEvent(false);
    myReleaseEvent = NewEvent(true);
}

Thread::~Thread() {
    Util::BlockTrace trace("Thread::~Thread");
    Close(myThreadHandle);
    Close(myStartedEvent);
    Close(myStoppedEvent);
    Close(myReleaseEvent);
}

bool Thread::Start(int aParameter) {
    Util::BlockTrace trace("Thread::Start");
    myNeverStarted = false;
    myThreadHandle = nullptr;
    winhost::ResetEvent(myStartedEvent);
    winhost::ResetEvent(myReleaseEvent);
    winhost::ResetEvent(myStoppedEvent);
    myReturnValue = 0;
    myParameter = aParameter;

    // Without its events the thread could not tell its owner anything, nor wait for its
    // release before destroying the object: such an object is not started at all.
    bool eventsMade = myStartedEvent && myStoppedEvent && myReleaseEvent;
    HANDLE thread =
        eventsMade ? winhost::CreateThread(nullptr, 0, &Thread::ThreadStarter, this, 0, nullptr)
                   : nullptr;
    if (!thread) {
        trace.Write_E("Failed to start thread");
        winhost::SetEvent(myStoppedEvent);
        myNeverStarted = true;
        return false;
    }
    myThreadHandle = thread;
    // Recorded before it may end: whoever frees the module waits for it.
    ModuleThreads::Add(thread);
    Signalled(myStartedEvent, INFINITE);
    return true;
}

DWORD Thread::ThreadStarter(LPVOID aThread) {
    Util::BlockTrace trace("Thread::ThreadStarter");
    auto* self = static_cast<Thread*>(aThread);
    int result = 0;
    try {
        winhost::ResetEvent(self->myStoppedEvent);
        winhost::SetEvent(self->myStartedEvent);
        try {
            result = self->Run(self->myParameter);
        } catch (...) {
            trace.Write_E("Unhandled error in thread funtion");
            result = 0;
        }
        self->myReturnValue = result;
        winhost::SetEvent(self->myStoppedEvent);
        Signalled(self->myReleaseEvent, INFINITE);
        delete self;
    } catch (...) {
        trace.Write_E("Unhandled error in thread class");
        result = 0;
    }
    return static_cast<DWORD>(result);
}

bool Thread::IsStoped() {
    Util::BlockTrace trace("Thread::IsStoped");
    return myNeverStarted || Signalled(myStoppedEvent, 0);
}

bool Thread::WaitForStoped(unsigned aMilliSeconds) {
    Util::BlockTrace trace("Thread::WaitForStoped");
    return myNeverStarted || Signalled(myStoppedEvent, aMilliSeconds);
}

int Thread::GetReturnValue(unsigned aMilliSeconds) {
    Util::BlockTrace trace("Thread::GetReturnValue");
    return WaitForStoped(aMilliSeconds) ? myReturnValue : -1;
}

bool Thread::DeleteWhenStoped(unsigned aMilliSeconds) {
    Util::BlockTrace trace("Thread::DeleteWhenStoped");
    // Without a thread (Start failed, or was never called) nobody else would destroy it.
    if (myNeverStarted || !myThreadHandle) {
        trace.Write_T("Threadfunction was never started, delete now");
        delete this;
        return true;
    }
    // The object, and the handle it owns, may go the moment the release event is set: the
    // wait below runs on a handle of its own.
    HANDLE thread = nullptr;
    if (aMilliSeconds != 0)
        winhost::DuplicateHandle(winhost::GetCurrentProcess(), myThreadHandle,
                                 winhost::GetCurrentProcess(), &thread, 0, FALSE,
                                 winhost::DUPLICATE_SAME_ACCESS);
    winhost::SetEvent(myReleaseEvent);
    if (aMilliSeconds == 0)
        return true;
    bool ended = thread && Signalled(thread, aMilliSeconds);
    Close(thread);
    if (!ended) {
        trace.Write_T("Timeout %d MilliSeconds", static_cast<int>(aMilliSeconds));
        return false;
    }
    return true;
}

} // namespace Zorvik::Threads
