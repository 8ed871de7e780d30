#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/process.h"
#include "winhost/sync.h"
#include "winhost/thread.h"

#include <functional>
#include <gtest/gtest.h>

using namespace winhost;

namespace {

HANDLE FromValue(uintptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// Handles that are not open: closed, never made, or no handle value at all.
std::vector<std::pair<const char*, HANDLE>> BadHandles() {
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    return {{"closed", closed},
            {"null", nullptr},
            {"made up", FromValue(0x1234)},
            {"unaligned", FromValue(reinterpret_cast<uintptr_t>(closed) + 1)},
            {"pointer", FromValue(reinterpret_cast<uintptr_t>(&closed))}};
}

} // namespace

TEST(Handles, EveryCallRefusesAHandleThatIsNotOpen) {
    DWORD code = 0;
    std::pair<const char*, std::function<bool(HANDLE)>> calls[] = {
        {"CloseHandle", [](HANDLE h) { return CloseHandle(h) == FALSE; }},
        {"SetEvent", [](HANDLE h) { return SetEvent(h) == FALSE; }},
        {"ResetEvent", [](HANDLE h) { return ResetEvent(h) == FALSE; }},
        {"ReleaseMutex", [](HANDLE h) { return ReleaseMutex(h) == FALSE; }},
        {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_FAILED; }},
        {"GetExitCodeThread", [&](HANDLE h) { return GetExitCodeThread(h, &code) == FALSE; }},
        {"GetExitCodeProcess", [&](HANDLE h) { return GetExitCodeProcess(h, &code) == FALSE; }},
        {"TerminateProcess", [](HANDLE h) { return TerminateProcess(h, 1) == FALSE; }},
    };
    for (auto& [handleName, handle] : BadHandles()) {
        for (auto& [callName, call] : calls) {
            SetLastError(0);
            EXPECT_TRUE(call(handle)) << callName << " with a " << handleName << " handle";
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << callName << ", " << handleName;
        }
    }
}

TEST(Handles, AHandleOfAnotherKindIsInvalidForTheCall) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    DWORD code = 0;
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(TerminateProcess(mutex, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The refused calls left both objects as they were.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(Handles, AClosedHandleStaysInvalidWhileNewHandlesAreMade) {
    HANDLE first = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(first));
    std::vector<HANDLE> later;
    for (int i = 0; i < 200; ++i) {
        later.push_back(CreateEventA(nullptr, TRUE, TRUE, nullptr));
        EXPECT_NE(later.back(), first);
        CloseHandle(later.back());
    }
    EXPECT_FALSE(SetEvent(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The platform's handles fit in 32 bits.
    for (HANDLE h : later)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h) >> 32, 0u);
}

TEST(Handles, ADuplicateReachesTheSameObjectAndOutlivesTheOriginal) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(copy, event);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);

    HANDLE moved = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE,
                                DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    EXPECT_FALSE(CloseHandle(copy));
    EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(moved));

    HANDLE none = nullptr;
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &none, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
