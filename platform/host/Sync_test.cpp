// Critical sections, mutexes and events within one process.
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/lasterror.h"
#include "winhost/sync.h"
#include "winhost/thread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace winhost;

namespace {

// Runs a function on another thread and returns its result.
template <class F> auto OnOtherThread(F f) {
    decltype(f()) result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

} // namespace

TEST(CriticalSection, IsRecursiveForItsOwnerAndExclusiveForOthers) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&section); }));
    LeaveCriticalSection(&section);
    // Still held once.
    EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&section); }));
    LeaveCriticalSection(&section);
    EXPECT_TRUE(OnOtherThread([&] {
        BOOL entered = TryEnterCriticalSection(&section);
        if (entered)
            LeaveCriticalSection(&section);
        return entered;
    }));
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, KeepsThreadsOutOfEachOther) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0; // guarded by the section alone
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}

TEST(Mutex, IsOwnedRecursivelyAndReleasedOnlyByItsOwner) {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);

    // Taken three times: another thread can neither take nor release it.
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_EQ(OnOtherThread([&] {
                  ReleaseMutex(mutex);
                  return GetLastError();
              }),
              ERROR_NOT_OWNER);

    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    // Free now: another thread takes it and, ending, abandons it.
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));
}

namespace {

DWORD TakeAndEnd(LPVOID mutex) {
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0) == WAIT_OBJECT_0 ? 1 : 0;
}

} // namespace

TEST(Mutex, AnOwnerThatEndsWakesAWaiterWithAbandoned) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE have = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(have);
        WaitForSingleObject(go, INFINITE);
    });
    WaitForSingleObject(have, INFINITE);
    // The owner ends a moment after this thread has begun to wait for the mutex.
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SetEvent(go);
    });
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
    owner.join();
    ender.join();
    EXPECT_TRUE(ReleaseMutex(mutex));

    // A thread of the platform's own, and a wait for several objects.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, mutex, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    ASSERT_EQ(code, 1u);
    HANDLE both[] = {event, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    for (HANDLE h : {mutex, go, have, event, thread})
        CloseHandle(h);
}

TEST(Event, AutoResetLetsOneWaitThroughPerSignal) {
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            WaitForSingleObject(event, INFINITE);
            ++through;
            SetEvent(done);
        });
    for (int signal = 1; signal <= 3; ++signal) {
        SetEvent(event);
        ASSERT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(through.load(), signal);
    }
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
    CloseHandle(done);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSignalled) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> waiters;
    std::atomic<int> through{0};
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                ++through;
        });
    SetEvent(event);
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(through.load(), 4);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(SyncObjects, CreationFailuresCanBeInjected) {
    faults::Arm("sync.create", 1);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Global\\lumo-test"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

    faults::Arm("sync.create", 2);
    HANDLE first = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HANDLE third = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(third, nullptr);
    CloseHandle(first);
    CloseHandle(third);
}
