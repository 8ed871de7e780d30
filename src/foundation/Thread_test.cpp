#include "foundation/Thread.h"
#include "support/BuildOutputs.h"
#include "support/HostModule.h"
#include "support/LogCapture.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/faults.h"
#include "winhost/handle.h"
#include "winhost/process.h"
#include "winhost/sync.h"
#include "winhost/thread.h"

#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>

using Zorvik::Threads::Thread;
using namespace winhost;

namespace {

// What a test worker does and what became of it; outlives the worker.
struct Probe {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);        // lets Run return
    HANDLE destroyed = CreateEventA(nullptr, TRUE, FALSE, nullptr); // set by the destructor
    int result = 0;
    bool throws = false;
    ~Probe() {
        CloseHandle(go);
        CloseHandle(destroyed);
    }
    void Finish() { SetEvent(go); }
    bool Destroyed(DWORD ms = 0) { return WaitForSingleObject(destroyed, ms) == WAIT_OBJECT_0; }
};

class Worker : public Thread {
public:
    explicit Worker(Probe& aProbe) : myProbe(aProbe) {}
    ~Worker() override { SetEvent(myProbe.destroyed); }
    int Run(int aParameter) override {
        WaitForSingleObject(myProbe.go, INFINITE);
        if (myProbe.throws)
            throw std::runtime_error("worker failed");
        return myProbe.result + aParameter;
    }
    // A handle of the test's own on the thread, to learn its exit code.
    HANDLE DuplicateThreadHandle() {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), ThreadHandle(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return copy;
    }

private:
    Probe& myProbe;
};

DWORD ExitCodeWhenEnded(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEAD;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

// Machine time runs 20 times faster, so the rules' seconds pass in real milliseconds.
struct FastMachine {
    FastMachine() { lumo::test::UseTimeScale(20); }
};

class ThreadTest : public testing::Test {
protected:
    FastMachine myMachine;
    lumo::test::LogCapture myLog{2};
    Probe myProbe;
};

} // namespace

TEST_F(ThreadTest, RunsAndKeepsTheReturnValueUntilReleased) {
    myProbe.result = 40;
    auto* worker = new Worker(myProbe);
    ASSERT_TRUE(worker->Start(2));
    EXPECT_FALSE(worker->IsStoped());
    // Still inside Run: no value yet, and no waiting for one.
    EXPECT_EQ(worker->GetReturnValue(0), -1);
    EXPECT_FALSE(worker->WaitForStoped(100));

    myProbe.Finish();
    EXPECT_TRUE(worker->WaitForStoped(INFINITE));
    EXPECT_TRUE(worker->IsStoped());
    EXPECT_EQ(worker->GetReturnValue(0), 42);
    // Stopped, but the object lives until its owner lets it go.
    EXPECT_FALSE(myProbe.Destroyed());
    HANDLE thread = worker->DuplicateThreadHandle();
    EXPECT_TRUE(worker->DeleteWhenStoped(INFINITE));
    EXPECT_TRUE(myProbe.Destroyed());
    EXPECT_EQ(ExitCodeWhenEnded(thread), 42u);
    for (const char* scope :
         {"Thread::Thread - ->", "Thread::Start - <-", "Thread::ThreadStarter - ->",
          "Thread::IsStoped - ->", "Thread::WaitForStoped - ->", "Thread::GetReturnValue - <-",
          "Thread::DeleteWhenStoped - ->", "Thread::~Thread - <-"})
        EXPECT_TRUE(myLog.Contains(scope)) << scope << "\n" << myLog.Dump();
}

TEST_F(ThreadTest, ReleasedWhileRunningItGoesWhenRunReturns) {
    myProbe.result = 17;
    auto* worker = new Worker(myProbe);
    ASSERT_TRUE(worker->Start(0));
    HANDLE thread = worker->DuplicateThreadHandle();
    EXPECT_TRUE(worker->DeleteWhenStoped(0));
    EXPECT_FALSE(myProbe.Destroyed(50));
    myProbe.Finish();
    EXPECT_TRUE(myProbe.Destroyed(INFINITE));
    EXPECT_EQ(ExitCodeWhenEnded(thread), 17u);
}

TEST_F(ThreadTest, ATimedReleaseOfARunThatGoesOnFailsAndTheObjectGoesLater) {
    auto* worker = new Worker(myProbe);
    ASSERT_TRUE(worker->Start(0));
    HANDLE thread = worker->DuplicateThreadHandle();
    DWORD before = GetTickCount();
    EXPECT_FALSE(worker->DeleteWhenStoped(2000));
    EXPECT_GE(GetTickCount() - before, 1990u);
    EXPECT_TRUE(myLog.Contains("PMC:T:Thread::DeleteWhenStoped - Timeout 2000 MilliSeconds"))
        << myLog.Dump();
    EXPECT_FALSE(myProbe.Destroyed());
    myProbe.Finish();
    EXPECT_TRUE(myProbe.Destroyed(INFINITE));
    // The thread's last traces are written before the test's log capture goes.
    EXPECT_EQ(ExitCodeWhenEnded(thread), 0u);
}

TEST_F(ThreadTest, ARunThatThrowsYieldsZeroAndStillWaitsForItsRelease) {
    myProbe.throws = true;
    myProbe.result = 5;
    auto* worker = new Worker(myProbe);
    ASSERT_TRUE(worker->Start(0));
    HANDLE thread = worker->DuplicateThreadHandle();
    myProbe.Finish();
    EXPECT_EQ(worker->GetReturnValue(INFINITE), 0);
    EXPECT_TRUE(myLog.Contains("PMC:E:Thread::ThreadStarter - Unhandled error in thread funtion"))
        << myLog.Dump();
    EXPECT_FALSE(myProbe.Destroyed(50));
    EXPECT_TRUE(worker->DeleteWhenStoped(INFINITE));
    EXPECT_TRUE(myProbe.Destroyed());
    EXPECT_EQ(ExitCodeWhenEnded(thread), 0u);
    EXPECT_FALSE(myLog.Contains("Unhandled error in thread class"));
}

TEST_F(ThreadTest, AThreadThatCannotBeMadeIsStoppedAndDeletedAtOnce) {
    faults::Arm("thread.create", 1);
    auto* worker = new Worker(myProbe);
    EXPECT_FALSE(worker->Start(0));
    EXPECT_TRUE(myLog.Contains("PMC:E:Thread::Start - Failed to start thread")) << myLog.Dump();
    EXPECT_TRUE(worker->IsStoped());
    EXPECT_TRUE(worker->WaitForStoped(0));
    EXPECT_EQ(worker->GetReturnValue(0), 0);
    EXPECT_TRUE(worker->DeleteWhenStoped(2000));
    EXPECT_TRUE(myProbe.Destroyed());
    EXPECT_TRUE(myLog.Contains(
        "PMC:T:Thread::DeleteWhenStoped - Threadfunction was never started, delete now"));
}

TEST_F(ThreadTest, AnObjectWithoutItsEventsIsNeverStarted) {
    faults::Arm("sync.create", 2); // the stopped event
    auto* worker = new Worker(myProbe);
    EXPECT_FALSE(worker->Start(0));
    EXPECT_EQ(faults::Calls("thread.create"), 0u);
    EXPECT_TRUE(myLog.Contains("Failed to start thread"));
    EXPECT_TRUE(worker->IsStoped());
    EXPECT_EQ(worker->GetReturnValue(INFINITE), 0);
    EXPECT_TRUE(worker->DeleteWhenStoped(0));
    EXPECT_TRUE(myProbe.Destroyed());
}

TEST_F(ThreadTest, AnObjectNeverStartedIsDeletedAtOnceOnRelease) {
    auto* worker = new Worker(myProbe);
    EXPECT_TRUE(worker->DeleteWhenStoped(0));
    EXPECT_TRUE(myProbe.Destroyed());
}

// A module that starts a worker thread from its own code; the thread ends, the module is
// unloaded for real, and nothing of the thread points into it afterwards.
TEST(ThreadModule, AModuleWhoseThreadsHaveEndedUnloadsForGood) {
    std::string path = lumo::test::BuildOutput("lumo-test-threadmodule.so");
    lumo::test::HostModule module(path);
    ASSERT_TRUE(module.Loaded()) << module.Error();
    auto start = reinterpret_cast<HANDLE (*)(HANDLE, DWORD*)>(module.Symbol("StartModuleWorker"));
    ASSERT_NE(start, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = start(go, &id);
    ASSERT_NE(thread, nullptr);
    SetEvent(go);
    EXPECT_EQ(ExitCodeWhenEnded(thread), 9u);
    // Unloaded as soon as the thread's handle says it has ended, while the host thread
    // may still be on its way out: nothing may hold the module, nor run its code later.
    ASSERT_TRUE(module.Unload());
    EXPECT_FALSE(lumo::test::HostHoldsModule(path));
    EXPECT_TRUE(lumo::test::WaitForThreadToEnd(id, std::chrono::seconds(10)));
    EXPECT_FALSE(lumo::test::HostHoldsModule(path));
    CloseHandle(go);
}
