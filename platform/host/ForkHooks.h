// The platform's own steps around a fork, run in one known order with the fork-safe locks
// (winhost/forksafe.h): before, the hooks in the order they were added and then the locks;
// after, the locks given back and then the hooks in the reverse order. In the child the
// thread and process ids are forgotten before anything else.
#pragma once

namespace winhost::host {

struct ForkHook {
    void (*before)() = nullptr;
    void (*parent)() = nullptr;
    void (*child)() = nullptr;
};

// While the library loads (from a static initialiser), never later.
void AddForkHook(const ForkHook& hook);

} // namespace winhost::host
