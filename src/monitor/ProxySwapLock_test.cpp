// The proxy's reader and writers' lock: no call is ever inside while a writer holds the
// calls, the writer waits for the calls (and for a swap the documents) in progress and is
// woken by the last one to leave, its drain has a bound after which everything goes on,
// and new documents wait while a swap lets the running ones end.
#include "monitor/ProxySwapLock.h"
#include "support/TestMachine.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using PmDll::Proxy::ProxyReaderLock;
using PmDll::Proxy::ProxySwapLock;
using PmDll::Proxy::ProxyWritersLock;
using Drain = ProxySwapLock::Drain;
using Result = ProxySwapLock::Result;
using namespace std::chrono_literals;

HANDLE Port(int n) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(n));
}

// Whether the future is still waiting after a moment of real time (a wait that should
// not end cannot be proved by waiting; this only gives it the chance to go wrong).
template <class T> bool StillWaiting(std::future<T>& aFuture) {
    return aFuture.wait_for(50ms) == std::future_status::timeout;
}

// Many callers and a writer that holds the calls again and again: no caller ever finds
// itself inside while the writer holds them, and every writer gets in.
TEST(ProxySwapLock, NoCallIsEverInsideWhileAWriterHoldsTheCalls) {
    ProxySwapLock lock;
    std::atomic<bool> swapping{false}, stop{false};
    std::atomic<long> inside{0}, violations{0}, calls{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 16; ++t)
        callers.emplace_back([&] {
            while (!stop) {
                ProxyReaderLock reader(lock);
                ++inside;
                if (swapping)
                    ++violations;
                --inside;
                ++calls;
            }
        });
    int swaps = 0;
    for (; swaps < 300; ++swaps) {
        ProxyWritersLock writer(lock, INFINITE, INFINITE, Drain::Calls);
        ASSERT_TRUE(writer.IsTaken());
        swapping = true;
        if (inside.load() != 0)
            ++violations;
        std::this_thread::yield();
        swapping = false;
    }
    stop = true;
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(lock.CallsInProgress(), 0);
    EXPECT_GT(calls.load(), 0);
}

// The writer is woken by the call that leaves, not by a clock: with the machine's clock
// almost stopped, a writer that looked again every 100 ms would not get in for minutes.
TEST(ProxySwapLock, TheLastCallToLeaveWakesTheWriter) {
    lumo::test::UseTimeScale(0.001);
    ProxySwapLock lock;
    lock.AcquireReaderLock();
    auto writer = std::async(std::launch::async, [&] {
        Result result = lock.AcquireWritersLock(INFINITE, INFINITE, Drain::Calls);
        if (result == Result::Taken)
            lock.ReleaseWritersLock();
        return result;
    });
    EXPECT_TRUE(StillWaiting(writer)); // the call is still inside
    lock.ReleaseReaderLock();
    ASSERT_EQ(writer.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(writer.get(), Result::Taken);
}

// A call that does not return holds the writer for the drain's bound only; then every
// call goes on, the section is free again, and nothing was held for good.
TEST(ProxySwapLock, TheDrainHasABoundAfterWhichEverythingGoesOn) {
    lumo::test::UseTimeScale(10);
    ProxySwapLock lock;
    lock.AcquireReaderLock(); // a call that hangs in a dialog
    auto newCall = std::async(std::launch::async, [&] {
        // comes while the writer drains: waits, then gets in when the writer gives up
        std::this_thread::sleep_for(20ms);
        ProxyReaderLock reader(lock);
        return true;
    });
    EXPECT_EQ(lock.AcquireWritersLock(INFINITE, 2000, Drain::Calls), Result::DrainTimedOut);
    ASSERT_EQ(newCall.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(lock.CallsInProgress(), 1); // only the hanging one
    lock.ReleaseReaderLock();
    EXPECT_EQ(lock.AcquireWritersLock(0, 1000, Drain::Calls), Result::Taken);
    lock.ReleaseWritersLock();
}

TEST(ProxySwapLock, OneWriterAtATimeTheOtherGivesUpAfterItsSectionWait) {
    lumo::test::UseTimeScale(10);
    ProxySwapLock lock;
    ASSERT_EQ(lock.AcquireWritersLock(INFINITE, INFINITE, Drain::Calls), Result::Taken);
    auto other = std::async(std::launch::async,
                            [&] { return lock.AcquireWritersLock(500, INFINITE, Drain::Calls); });
    EXPECT_EQ(other.get(), Result::SectionBusy);
    lock.ReleaseWritersLock();
}

// A swap lets the documents in progress end first: their calls go on meanwhile, a new
// document waits, and the writer gets in when the last document has ended.
TEST(ProxySwapLock, ASwapLetsRunningDocumentsEndAndHoldsNewOnes) {
    lumo::test::UseTimeScale(10);
    ProxySwapLock lock;
    lock.AcquireDocumentStart();
    lock.DocumentStarted(Port(1), true);
    lock.ReleaseReaderLock();
    EXPECT_EQ(lock.DocumentsInProgress(), 1);

    auto writer = std::async(std::launch::async, [&] {
        return lock.AcquireWritersLock(INFINITE, INFINITE, Drain::DocumentsAndCalls);
    });
    EXPECT_TRUE(StillWaiting(writer));
    std::atomic<bool> newStarted{false};
    auto newDocument = std::async(std::launch::async, [&] {
        lock.AcquireDocumentStart();
        newStarted = true;
        lock.DocumentStarted(Port(2), true);
        lock.ReleaseReaderLock();
    });
    EXPECT_TRUE(StillWaiting(newDocument));
    // The running document's writes still get through.
    for (int i = 0; i < 3; ++i) {
        ProxyReaderLock write(lock);
    }
    EXPECT_TRUE(StillWaiting(writer));
    lock.DocumentEnded(Port(1)); // its EndDocPort
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(writer.get(), Result::Taken);
    EXPECT_FALSE(newStarted.load());
    lock.ReleaseWritersLock();
    ASSERT_EQ(newDocument.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(newStarted.load());
    EXPECT_EQ(lock.DocumentsInProgress(), 1);
}

// What counts as a document in progress: a start that succeeded, once per port, until its
// EndDocPort or ClosePort; a failed start, a second start and an end without a start
// count nothing.
TEST(ProxySwapLock, OnlyStartedDocumentsCountOncePerPortUntilTheyEnd) {
    ProxySwapLock lock;
    auto start = [&](int aPort, bool isStarted) {
        lock.AcquireDocumentStart();
        lock.DocumentStarted(Port(aPort), isStarted);
        lock.ReleaseReaderLock();
    };
    start(1, false);
    EXPECT_EQ(lock.DocumentsInProgress(), 0);
    start(1, true);
    start(1, true);
    start(2, true);
    EXPECT_EQ(lock.DocumentsInProgress(), 2);
    lock.DocumentEnded(Port(3));
    lock.DocumentEnded(Port(1));
    lock.DocumentEnded(Port(1));
    EXPECT_EQ(lock.DocumentsInProgress(), 1);
    lock.DocumentEnded(Port(2));
    EXPECT_EQ(lock.DocumentsInProgress(), 0);
    EXPECT_EQ(lock.CallsInProgress(), 0);
}

// A stalled job holds a swap for the drain's bound only; the documents go on after it.
TEST(ProxySwapLock, AStalledDocumentFailsTheSwapAfterTheBoundAndNewDocumentsGoOn) {
    lumo::test::UseTimeScale(10);
    ProxySwapLock lock;
    lock.AcquireDocumentStart();
    lock.DocumentStarted(Port(1), true);
    lock.ReleaseReaderLock();
    EXPECT_EQ(lock.AcquireWritersLock(INFINITE, 2000, Drain::DocumentsAndCalls),
              Result::DrainTimedOut);
    lock.AcquireDocumentStart(); // does not wait
    lock.DocumentStarted(Port(2), true);
    lock.ReleaseReaderLock();
    EXPECT_EQ(lock.DocumentsInProgress(), 2);
}

} // namespace
