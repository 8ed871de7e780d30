// The fork hooks that take every fork-safe lock of the process around a fork, and the
// order of the platform's other fork hooks.

#include "host/CurrentThread.h"
#include "host/ForkHooks.h"
#include "winhost/forksafe.h"

#include <chrono>
#include <pthread.h>
#include <thread>
#include <vector>

namespace winhost {
namespace {

// How long a fork waits for the locks; a lock held longer than this is a wait, not a step.
constexpr std::chrono::milliseconds kTakeAllBound(1000);
constexpr std::chrono::microseconds kRetryPause(50);

struct Locks {
    std::mutex lock; // guards the list; nothing else is taken under it
    std::vector<ForkSafeLock*> all;
    bool taken = false;                // the fork in progress holds every lock of the list
    std::vector<host::ForkHook> hooks; // added while the library loads, read without the lock
};

Locks& TheLocks() {
    static Locks* locks = new Locks; // lives for the process: statics register until exit
    return *locks;
}

// Takes every lock or none, so that the fork never waits for one while holding another
// (whatever order other threads take them in, nobody waits for the fork).
bool TryTakeAll(Locks& locks) {
    for (size_t i = 0; i < locks.all.size(); ++i) {
        if (!locks.all[i]->TakeForFork()) {
            while (i > 0)
                locks.all[--i]->GiveBackInParent();
            return false;
        }
    }
    return true;
}

void GiveBackAll(Locks& locks, bool inChild) {
    if (locks.taken)
        for (ForkSafeLock* lock : locks.all)
            inChild ? lock->GiveBackInChild() : lock->GiveBackInParent();
    locks.taken = false;
}

void BeforeFork() {
    Locks& locks = TheLocks();
    // The hooks' locks are the outer ones: taken first, and kept while the list's lock
    // and the fork-safe locks are tried again.
    for (const host::ForkHook& hook : locks.hooks)
        if (hook.before)
            hook.before();
    auto end = std::chrono::steady_clock::now() + kTakeAllBound;
    for (;;) {
        locks.lock.lock();
        locks.taken = TryTakeAll(locks);
        if (locks.taken || std::chrono::steady_clock::now() >= end)
            return;          // the list's lock is kept until after the fork
        locks.lock.unlock(); // a lock going away meanwhile leaves the list first
        std::this_thread::sleep_for(kRetryPause);
    }
}

void AfterFork(bool inChild) {
    Locks& locks = TheLocks();
    GiveBackAll(locks, inChild);
    locks.lock.unlock();
    for (auto hook = locks.hooks.rbegin(); hook != locks.hooks.rend(); ++hook)
        if (void (*step)() = inChild ? hook->child : hook->parent)
            step();
}

void AfterForkParent() {
    AfterFork(false);
}

void AfterForkChild() {
    // The child is another process with another thread: its ids go first, as the hooks
    // already ask for them.
    host::CurrentThread::ForgetIds();
    AfterFork(true);
}

[[maybe_unused]] const int theForkHooks =
    pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);

} // namespace

void ForkSafeLock::Register() {
    Locks& locks = TheLocks();
    std::lock_guard guard(locks.lock);
    locks.all.push_back(this);
}

void ForkSafeLock::Unregister() {
    Locks& locks = TheLocks();
    std::lock_guard guard(locks.lock);
    std::erase(locks.all, this);
}

namespace host {

void AddForkHook(const ForkHook& hook) {
    TheLocks().hooks.push_back(hook);
}

} // namespace host
} // namespace winhost
