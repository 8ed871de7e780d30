#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/lasterror.h"
#include "winhost/sync.h"
#include "winhost/thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace winhost;

namespace {

struct Work {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};
    ~Work() { CloseHandle(go); }
};

DWORD WaitAndReturnSeven(LPVOID argument) {
    auto* work = static_cast<Work*>(argument);
    work->ran = true;
    work->seenId = GetCurrentThreadId();
    WaitForSingleObject(work->go, INFINITE);
    return 7;
}

} // namespace

TEST(Threads, RunTheirEntryAndKeepItsResultAsExitCode) {
    Work work;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitAndReturnSeven, &work, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(work.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(work.seenId.load(), id);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // An ended thread stays signalled for every later wait.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, ManyRunSideBySideWithOwnStacks) {
    std::vector<HANDLE> threads;
    for (int i = 0; i < 32; ++i) {
        threads.push_back(CreateThread(
            nullptr, i % 2 ? 256 * 1024 : 0,
            [](LPVOID p) -> DWORD { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); },
            reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i)), 0, nullptr));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (size_t first = 0; first < threads.size(); first += MAXIMUM_WAIT_OBJECTS)
        ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size() - first),
                                         threads.data() + first, TRUE, INFINITE),
                  WAIT_OBJECT_0);
    for (size_t i = 0; i < threads.size(); ++i) {
        DWORD code = 0;
        GetExitCodeThread(threads[i], &code);
        EXPECT_EQ(code, i);
        CloseHandle(threads[i]);
    }
}

TEST(Threads, CreationFailsWhenTheFaultPointSaysSo) {
    Work work;
    faults::Arm("thread.create", 1);
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, WaitAndReturnSeven, &work, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(work.ran);
    faults::Arm("thread.create", 2, faults::Mode::Once, ERROR_NO_SYSTEM_RESOURCES);
    SetEvent(work.go);
    HANDLE first = CreateThread(nullptr, 0, WaitAndReturnSeven, &work, 0, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, WaitAndReturnSeven, &work, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
    WaitForSingleObject(first, INFINITE);
    CloseHandle(first);

    // Arguments the platform does not serve.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateThread(nullptr, 0, WaitAndReturnSeven, &work, CREATE_SUSPENDED, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

namespace {

DWORD ReadSlot(LPVOID argument) {
    auto* index = static_cast<DWORD*>(argument);
    return TlsGetValue(*index) == nullptr ? 0 : 1;
}

// Whether another thread sees a value in the slot.
bool AnotherThreadSeesAValue(DWORD index) {
    HANDLE thread = CreateThread(nullptr, 0, ReadSlot, &index, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD seen = 2;
    GetExitCodeThread(thread, &seen);
    CloseHandle(thread);
    return seen == 1;
}

} // namespace

TEST(ThreadSlots, HoldAValuePerThreadThatANewOrFreedSlotForgets) {
    int mine = 0;
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    SetLastError(5);
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS); // as the platform does
    ASSERT_TRUE(TlsSetValue(index, &mine));
    EXPECT_EQ(TlsGetValue(index), &mine);
    EXPECT_FALSE(AnotherThreadSeesAValue(index));
    // The same index given out again starts empty, here as everywhere.
    ASSERT_TRUE(TlsFree(index));
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TlsFree(index));
    EXPECT_FALSE(TlsSetValue(index, &mine));
    DWORD again = TlsAlloc();
    ASSERT_EQ(again, index);
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
    EXPECT_EQ(TlsGetValue(TLS_MINIMUM_AVAILABLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ThreadSlots, RunOutAfterTheMinimumAndComeBackWhenFreed) {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(index);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_LE(taken.size(), TLS_MINIMUM_AVAILABLE);
    ASSERT_FALSE(taken.empty());
    TlsFree(taken.back());
    EXPECT_EQ(TlsAlloc(), taken.back());
    for (DWORD index : taken)
        TlsFree(index);
}
