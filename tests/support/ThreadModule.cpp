// lumo-test-threadmodule.so: a module that starts a worker thread of its own, for the test
// that such a module really unloads once its threads have ended.
#include "foundation/Thread.h"
#include "foundation/ThreadMonitor.h"
#include "foundation/ThreadMonitorLock.h"
#include "winhost/handle.h"
#include "winhost/process.h"
#include "winhost/sync.h"
#include "winhost/thread.h"

namespace {

using namespace Zorvik::Threads;

class ModuleWorker : public Thread {
public:
    ModuleWorker(HANDLE aGo, DWORD* anId) : myGo(aGo), myId(anId) {}
    int Run(int) override {
        *myId = winhost::GetCurrentThreadId();
        // The thread owns a mutex while it works, as the module's threads do.
        ThreadMonitorLock lock(myMonitor);
        winhost::WaitForSingleObject(myGo, INFINITE);
        return 9;
    }
    HANDLE CopyOfThreadHandle() {
        HANDLE copy = nullptr;
        winhost::DuplicateHandle(winhost::GetCurrentProcess(), ThreadHandle(),
                                 winhost::GetCurrentProcess(), &copy, 0, FALSE,
                                 winhost::DUPLICATE_SAME_ACCESS);
        return copy;
    }

private:
    HANDLE myGo;
    DWORD* myId;
    ThreadMonitor myMonitor;
};

} // namespace

// Starts a worker that ends with 9 once go is set; returns a handle on its thread, whose
// id the worker stores in *id.
extern "C" __attribute__((visibility("default"))) HANDLE StartModuleWorker(HANDLE go, DWORD* id) {
    auto* worker = new ModuleWorker(go, id); // owns itself once started
    if (!worker->Start(0)) {
        worker->DeleteWhenStoped(0);
        return nullptr;
    }
    HANDLE thread = worker->CopyOfThreadHandle();
    worker->DeleteWhenStoped(0);
    return thread;
}
