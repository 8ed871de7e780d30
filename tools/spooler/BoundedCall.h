// Calls into a monitor that may never come back (a start that hangs, a port listing that
// waits for a lock of its own) run on a thread of their own; the service waits for them
// only so long, and goes on without the answer when the time is up. The call then goes on
// by itself: it must own everything it uses (shared pointers, copies), never the
// caller's locals.
#pragma once

#include "winhost/types.h"

#include <functional>

namespace lumo::spooler {

class BoundedCall {
public:
    // True when the call returned within the machine's milliseconds given.
    static bool Run(std::function<void()> call, DWORD milliseconds);
};

} // namespace lumo::spooler
