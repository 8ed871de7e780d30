// A value made once, on first use, without the guard of a function's static: a fork while
// another thread makes it leaves no half-made guard for the child to wait on for ever
// (winhost/forksafe.h).
#pragma once

#include "winhost/forksafe.h"

#include <atomic>
#include <mutex>

namespace winhost::host {

template <class T> class ForkSafeOnce {
public:
    template <class Make> T Get(Make make) {
        if (myMade.load(std::memory_order_acquire))
            return myValue;
        std::lock_guard guard(myLock);
        if (!myMade.load(std::memory_order_relaxed)) {
            myValue = make();
            myMade.store(true, std::memory_order_release);
        }
        return myValue;
    }

private:
    ForkSafeMutex myLock;
    std::atomic<bool> myMade{false};
    T myValue{};
};

} // namespace winhost::host
