// What the platform keeps of the calling thread: its id and the mutexes it owns, so that
// these are abandoned when the thread ends. It lives in libwinhost, never in a module: a
// thread created by a module that is unloaded later leaves nothing behind that points into
// it.
#pragma once

#include "winhost/types.h"

#include <memory>

namespace winhost::host {

class MutexObject;

namespace CurrentThread {

// The host's id of the calling thread (unique among the machine's running threads).
DWORD Id();

// The id of this process, as the machine's other processes see it.
DWORD ProcessId();

// In a forked child, before anything asks for them: the ids cached for the parent go.
void ForgetIds();

// A thread the platform starts, before its entry runs: what the platform keeps of it is
// made now. Making it registers its end with the host's C library, which takes the host
// loader's lock; later, under a lock of the thread's own, that could wait for a thread
// that is unloading a module and waits for that very lock.
void Begin();

// The calling thread took or let go of a mutex.
void Owns(std::shared_ptr<MutexObject> mutex);
void Disowns(const MutexObject* mutex);

// The calling thread ends: every mutex it still owns is abandoned. Threads that the
// platform did not start (the main thread, threads of the host's libraries) reach this
// from the end of their thread-local storage.
void End();

} // namespace CurrentThread

} // namespace winhost::host
