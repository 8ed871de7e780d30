// What the platform's locks and wake-ups cost against the host's own: an uncontended
// monitor and critical section against a plain mutex, and a wake-up handed back and forth
// between two threads through events against the same through a condition variable.
#include "foundation/ThreadMonitor.h"
#include "winhost/handle.h"
#include "winhost/sync.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <mutex>
#include <thread>

using Zorvik::Threads::ThreadMonitor;

namespace {

void Anchor_StdMutexLockUnlock(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(Anchor_StdMutexLockUnlock);

void Sync_ThreadMonitorLockUnlock(benchmark::State& state) {
    ThreadMonitor monitor;
    for (auto _ : state) {
        monitor.Lock();
        monitor.Unlock();
    }
    state.SetLabel("vs Anchor_StdMutexLockUnlock");
}
BENCHMARK(Sync_ThreadMonitorLockUnlock);

void Sync_CriticalSectionEnterLeave(benchmark::State& state) {
    winhost::CRITICAL_SECTION section;
    winhost::InitializeCriticalSection(&section);
    for (auto _ : state) {
        winhost::EnterCriticalSection(&section);
        winhost::LeaveCriticalSection(&section);
    }
    winhost::DeleteCriticalSection(&section);
    state.SetLabel("vs Anchor_StdMutexLockUnlock");
}
BENCHMARK(Sync_CriticalSectionEnterLeave);

// One round trip: this thread wakes the partner, the partner wakes this thread.
void Anchor_ConditionVariablePingPong(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    long turn = 0; // odd: the partner's turn
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock held(lock);
        for (;;) {
            changed.wait(held, [&] { return stop || turn % 2 == 1; });
            if (stop)
                return;
            ++turn;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock held(lock);
        ++turn;
        changed.notify_all();
        changed.wait(held, [&] { return turn % 2 == 0; });
    }
    {
        std::lock_guard held(lock);
        stop = true;
    }
    changed.notify_all();
    partner.join();
}
BENCHMARK(Anchor_ConditionVariablePingPong)->UseRealTime();

void Sync_EventPingPong(benchmark::State& state) {
    HANDLE ping = winhost::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = winhost::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    bool stop = false; // read by the partner after a ping only
    std::thread partner([&] {
        for (;;) {
            winhost::WaitForSingleObject(ping, INFINITE);
            if (stop)
                return;
            winhost::SetEvent(pong);
        }
    });
    for (auto _ : state) {
        winhost::SetEvent(ping);
        winhost::WaitForSingleObject(pong, INFINITE);
    }
    stop = true;
    winhost::SetEvent(ping);
    partner.join();
    winhost::CloseHandle(ping);
    winhost::CloseHandle(pong);
    state.SetLabel("vs Anchor_ConditionVariablePingPong/real_time");
}
BENCHMARK(Sync_EventPingPong)->UseRealTime();

} // namespace
