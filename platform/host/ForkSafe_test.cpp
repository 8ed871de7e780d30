// Forked children of a process whose other threads keep taking the platform's locks: each
// child finds them free, whenever the fork came.
#include "support/ChildProcess.h"
#include "winhost/debug.h"
#include "winhost/forksafe.h"
#include "winhost/handle.h"
#include "winhost/sync.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace winhost;

namespace {

// Enough forks that a lock held half of the time is held at some fork.
constexpr int kForks = 40;
// A child stuck on an inherited lock ends by this alarm (128 + SIGALRM), not by hanging.
constexpr unsigned kChildSeconds = 10;

// Runs step on another thread again and again while it lives.
class Hammer {
public:
    template <class Step> explicit Hammer(Step step) : myThread([this, step] {
        while (!myStop.load())
            step();
    }) {}
    ~Hammer() {
        myStop = true;
        myThread.join();
    }

private:
    std::atomic<bool> myStop{false};
    std::thread myThread;
};

int ForkedChild(const std::function<bool()>& body) {
    return lumo::test::RunChild([&] {
        alarm(kChildSeconds);
        return body() ? 0 : 1;
    });
}

} // namespace

TEST(ForkSafe, AChildFindsALockFreeThatAnotherThreadKeepsTaking) {
    ForkSafeMutex plain;
    ForkSafeRecursiveMutex recursive;
    Hammer hammer([&] {
        std::lock_guard a(plain);
        std::lock_guard b(recursive);
        std::lock_guard c(recursive);
    });
    for (int i = 0; i < kForks; ++i) {
        ASSERT_EQ(ForkedChild([&] {
                      std::lock_guard a(recursive);
                      std::lock_guard b(plain);
                      return true;
                  }),
                  0)
            << "fork " << i;
    }
}

TEST(ForkSafe, TheForkingThreadKeepsWhatItHeld) {
    ForkSafeRecursiveMutex recursive;
    std::lock_guard outer(recursive);
    std::lock_guard inner(recursive);
    EXPECT_EQ(ForkedChild([&] {
                  recursive.unlock();
                  bool stillMine = recursive.try_lock(); // held once more, by this thread
                  recursive.unlock();
                  recursive.unlock();
                  // Free now: another thread of the child can take it.
                  bool freeForOthers = false;
                  std::thread([&] {
                      freeForOthers = recursive.try_lock();
                      if (freeForOthers)
                          recursive.unlock();
                  }).join();
                  return stillMine && freeForOthers;
              }),
              0);
}

// The platform's own locks: handles, kernel objects, the debugger output.
TEST(ForkSafe, AChildMakesObjectsWhileTheParentsThreadsDoToo) {
    Hammer objects([] {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE mutex = CreateMutexA(nullptr, FALSE, "ForkSafeTest");
        CloseHandle(mutex);
        CloseHandle(event);
    });
    Hammer output([] { OutputDebugStringA("busy\n"); });
    for (int i = 0; i < kForks; ++i) {
        ASSERT_EQ(ForkedChild([] {
                      HANDLE mutex = CreateMutexA(nullptr, FALSE, "ForkSafeTest");
                      OutputDebugStringA("child\n");
                      bool ok = mutex && WaitForSingleObject(mutex, 1000) == WAIT_OBJECT_0;
                      ok = ok && ReleaseMutex(mutex);
                      return ok && CloseHandle(mutex);
                  }),
                  0)
            << "fork " << i;
    }
}
