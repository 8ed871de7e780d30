// Waits for one or several objects.
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/sync.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace winhost;
using namespace std::chrono;

namespace {

HANDLE Event(bool manual, bool set) {
    return CreateEventA(nullptr, manual, set, nullptr);
}

// Whether another thread can take the mutex now (and gives it back).
bool FreeForOthers(HANDLE mutex) {
    DWORD result = WAIT_FAILED;
    std::thread([&] {
        result = WaitForSingleObject(mutex, 0);
        if (result == WAIT_OBJECT_0)
            ReleaseMutex(mutex);
    }).join();
    return result == WAIT_OBJECT_0;
}

} // namespace

TEST(Wait, AnyTakesOnlyTheLowestReadyObject) {
    HANDLE objects[] = {Event(false, false), CreateMutexA(nullptr, FALSE, nullptr),
                        Event(false, true), Event(false, true)};
    EXPECT_EQ(WaitForMultipleObjects(4, objects, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(ReleaseMutex(objects[1]));
    HANDLE events[] = {objects[0], objects[2], objects[3]};
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    // The later ready event was not taken along.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE h : objects)
        CloseHandle(h);
}

TEST(Wait, AllTakesEveryObjectInOneStepOrNone) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE event = Event(false, false);
    HANDLE both[] = {mutex, event};

    // The mutex is free but the event is not set: the wait must not keep the mutex.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(FreeForOthers(mutex));
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(FreeForOthers(mutex));

    // Set event, mutex held elsewhere: the event must stay set for later.
    HANDLE holding = Event(true, false), release = Event(true, false);
    std::thread owner([&] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(holding);
        WaitForSingleObject(release, INFINITE);
        ReleaseMutex(mutex);
    });
    WaitForSingleObject(holding, INFINITE);
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);

    // A waiter blocked on both gets both at once when the last of them comes free.
    DWORD result = WAIT_FAILED;
    bool owned = false;
    std::thread waiter([&] {
        result = WaitForMultipleObjects(2, both, TRUE, INFINITE);
        owned = ReleaseMutex(mutex) != FALSE;
    });
    std::this_thread::sleep_for(milliseconds(30));
    SetEvent(release);
    owner.join();
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_TRUE(owned);
    // The auto-reset event was taken by the wait.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    for (HANDLE h : {mutex, event, holding, release})
        CloseHandle(h);
}

TEST(Wait, BadArgumentsFail) {
    HANDLE event = Event(true, true);
    HANDLE twice[] = {event, event};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0),
              WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
    HANDLE withBad[] = {event, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

TEST(Wait, TimeOutsRunOnTheMachinesTimeScale) {
    lumo::test::UseTimeScale(50);
    HANDLE event = Event(true, false);
    ULONGLONG ticks = GetTickCount64();
    auto start = steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_TIMEOUT);
    auto real = steady_clock::now() - start;
    // 10 machine seconds are 200 ms of real time here.
    EXPECT_GE(GetTickCount64() - ticks, 9990u);
    EXPECT_LT(real, seconds(5));
    CloseHandle(event);
}

TEST(Wait, AWaiterWakesWhenItsObjectIsSignalledNotAtItsTimeOut) {
    HANDLE never = Event(true, false);
    HANDLE event = Event(false, false);
    HANDLE objects[] = {never, event};
    DWORD result = WAIT_FAILED;
    steady_clock::time_point woke;
    std::thread waiter([&] {
        result = WaitForMultipleObjects(2, objects, FALSE, 600000);
        woke = steady_clock::now();
    });
    std::this_thread::sleep_for(milliseconds(30));
    auto signalled = steady_clock::now();
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_LT(woke - signalled, seconds(30));
    CloseHandle(never);
    CloseHandle(event);
}
