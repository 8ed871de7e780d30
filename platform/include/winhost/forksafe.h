// Locks of the process that a forked copy of the process can still take.
//
// A child made by fork() (the tests' child processes; the system itself starts programs
// only from a command line) inherits every lock as it stood at the fork, and one that
// another thread of the parent held then stays taken for ever in the child. Every lock of
// these kinds is taken, all of them together, just before a fork and given back on both
// sides after it: the child finds each one free and what it guards whole.
//
// For locks that are held for a step, never across a wait: the fork waits until it holds
// them all at once (about a second at the most; after that it goes ahead without them).
// A Windows build has no fork and would make these the plain mutexes.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace winhost {

// What the fork hooks see of such a lock.
class ForkSafeLock {
public:
    ForkSafeLock(const ForkSafeLock&) = delete;
    ForkSafeLock& operator=(const ForkSafeLock&) = delete;

    virtual bool TakeForFork() = 0;      // never waits
    virtual void GiveBackInParent() = 0; // after TakeForFork
    virtual void GiveBackInChild() = 0;  // after TakeForFork, by the child's one thread

    // For a lock that is never destroyed but lives in a module's memory: takes it out of
    // the fork hooks for good before the module is unloaded. It stays usable as a lock.
    void LeaveForkHooks() { Unregister(); }

protected:
    ForkSafeLock() = default;
    virtual ~ForkSafeLock() = default;
    // By the lock's own constructor and destructor, so that the hooks only ever see it
    // whole.
    void Register();
    void Unregister();
};

class ForkSafeMutex final : public ForkSafeLock {
public:
    ForkSafeMutex() { Register(); }
    ~ForkSafeMutex() override { Unregister(); }

    void lock() { myMutex.lock(); }
    bool try_lock() { return myMutex.try_lock(); }
    void unlock() { myMutex.unlock(); }
    // The mutex itself, for a condition variable that waits on it.
    std::mutex& native() { return myMutex; }

    bool TakeForFork() override { return myMutex.try_lock(); }
    void GiveBackInParent() override { myMutex.unlock(); }
    void GiveBackInChild() override { myMutex.unlock(); } // a plain mutex has no owner

private:
    std::mutex myMutex;
};

// Recursive for its owner. The owner is known by its thread's id in the library, which a
// forked child's one thread keeps: the child gives the fork's hold back like the parent.
class ForkSafeRecursiveMutex final : public ForkSafeLock {
public:
    ForkSafeRecursiveMutex() { Register(); }
    ~ForkSafeRecursiveMutex() override { Unregister(); }

    void lock() {
        if (!Mine()) {
            myMutex.lock();
            Own();
        }
        ++myDepth;
    }
    bool try_lock() {
        if (!Mine()) {
            if (!myMutex.try_lock())
                return false;
            Own();
        }
        ++myDepth;
        return true;
    }
    void unlock() {
        if (--myDepth > 0)
            return;
        myOwner.store(std::thread::id(), std::memory_order_relaxed);
        myMutex.unlock();
    }

    bool TakeForFork() override { return try_lock(); }
    void GiveBackInParent() override { unlock(); }
    void GiveBackInChild() override { unlock(); }

private:
    // Only the owner ever finds its own id here.
    bool Mine() const {
        return myOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    void Own() { myOwner.store(std::this_thread::get_id(), std::memory_order_relaxed); }

    std::mutex myMutex;
    std::atomic<std::thread::id> myOwner{};
    unsigned myDepth = 0; // changed by the owner alone
};

} // namespace winhost
