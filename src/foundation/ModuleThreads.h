// The threads this module has started that have not ended yet. Every worker thread of the
// module is started through Thread::Start, which records it here. A copy of the module
// that is about to be freed must have none left: a thread that returns into the code of a
// freed module crashes the process (a lookup abandoned after its time-out, a dispatcher
// that did not stop within its wait, a status thread released to end by itself).
#pragma once

#include "winhost/types.h"

namespace Zorvik::Threads {

class ModuleThreads {
public:
    // Records a thread just started; a copy of its handle is kept until it has ended.
    static void Add(HANDLE aThread);
    // How many of the recorded threads have not ended yet.
    static unsigned Running();
    // Waits at most that long (machine time) for every recorded thread to end, also for
    // those started meanwhile; true when none is left.
    static bool WaitForAll(DWORD aMilliSeconds);
};

} // namespace Zorvik::Threads
