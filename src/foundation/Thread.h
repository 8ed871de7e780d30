// The base of every worker thread. A subclass supplies Run; the base starts the system's
// thread, tells when it has started and stopped, keeps what Run returned, and destroys the
// object from its own thread once its owner has let it go.
//
// Every owner follows the same order: construct; Start(0); to end the thread, make Run
// return by the subclass's own means (a stop flag, a closed socket), then WaitForStoped
// with a time-out and DeleteWhenStoped. After DeleteWhenStoped the owner never touches
// the object again. An object that was never passed to Start is deleted by its owner.
#pragma once

#include "winhost/types.h"

namespace Zorvik::Threads {

class Thread {
public:
    Thread();
    // The subclass's work, on the new thread; its result becomes the return value.
    virtual int Run(int aParameter) = 0;
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread and returns once it runs; false if no thread could be made.
    bool Start(int aParameter);
    // True once Run has returned (or Start failed); never waits.
    bool IsStoped();
    // Waits at most that long for Run to return; true if it did.
    bool WaitForStoped(unsigned aMilliSeconds);
    // What Run returned, or -1 if it did not return within the time-out.
    int GetReturnValue(unsigned aMilliSeconds);
    // Hands the object over to its own thread, which destroys it as soon as Run has
    // returned. With a time-out, waits that long for the thread itself to end; false if it
    // did not.
    bool DeleteWhenStoped(unsigned aMilliSeconds);

protected:
    // The running thread's handle (null before Start), for owners that wait for the thread
    // itself; it is valid only while the object lives.
    HANDLE ThreadHandle() const { return myThreadHandle; }

private:
    static DWORD ThreadStarter(LPVOID aThread);

    HANDLE myThreadHandle;
    int myParameter;
    int myReturnValue;
    bool myNeverStarted;
    HANDLE myStartedEvent; // set by the new thread as soon as it runs
    HANDLE myStoppedEvent; // set once Run has returned, or when Start failed
    HANDLE myReleaseEvent; // set by DeleteWhenStoped: the thread may destroy the object
};

} // namespace Zorvik::Threads
