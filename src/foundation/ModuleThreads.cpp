#include "foundation/ModuleThreads.h"

#include "foundation/ElapsedTime.h"
#include "winhost/handle.h"
#include "winhost/process.h"
#include "winhost/sync.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Zorvik::Threads {
namespace {

bool Ended(HANDLE aThread) {
    return winhost::WaitForSingleObject(aThread, 0) == winhost::WAIT_OBJECT_0;
}

// The handles of the module's threads. A thread's handle is signalled only once the
// thread has left its entry, so a signalled handle means no code of the module runs on
// that thread any more.
class Registry {
public:
    ~Registry() {
        for (HANDLE thread : myThreads)
            winhost::CloseHandle(thread);
    }

    void Add(HANDLE aThread) {
        HANDLE copy = nullptr;
        if (!winhost::DuplicateHandle(winhost::GetCurrentProcess(), aThread,
                                      winhost::GetCurrentProcess(), &copy, 0, FALSE,
                                      winhost::DUPLICATE_SAME_ACCESS))
            return;
        std::lock_guard guard(myLock);
        DropEnded();
        myThreads.push_back(copy);
    }

    unsigned Running() {
        std::lock_guard guard(myLock);
        DropEnded();
        return static_cast<unsigned>(myThreads.size());
    }

    // A handle of its own on a thread that still runs, or none.
    HANDLE OneRunning() {
        std::lock_guard guard(myLock);
        DropEnded();
        if (myThreads.empty())
            return nullptr;
        HANDLE copy = nullptr;
        winhost::DuplicateHandle(winhost::GetCurrentProcess(), myThreads.front(),
                                 winhost::GetCurrentProcess(), &copy, 0, FALSE,
                                 winhost::DUPLICATE_SAME_ACCESS);
        return copy;
    }

private:
    void DropEnded() {
        auto ended = std::partition(myThreads.begin(), myThreads.end(),
                                    [](HANDLE thread) { return !Ended(thread); });
        for (auto it = ended; it != myThreads.end(); ++it)
            winhost::CloseHandle(*it);
        myThreads.erase(ended, myThreads.end());
    }

    std::mutex myLock;
    std::vector<HANDLE> myThreads;
};

Registry& TheRegistry() {
    static Registry theRegistry;
    return theRegistry;
}

} // namespace

void ModuleThreads::Add(HANDLE aThread) {
    TheRegistry().Add(aThread);
}

unsigned ModuleThreads::Running() {
    return TheRegistry().Running();
}

bool ModuleThreads::WaitForAll(DWORD aMilliSeconds) {
    DWORD start = NowTicks();
    for (;;) {
        HANDLE thread = TheRegistry().OneRunning();
        if (!thread)
            return true;
        DWORD left = RemainingTicks(start, aMilliSeconds);
        bool ended = winhost::WaitForSingleObject(thread, left) == winhost::WAIT_OBJECT_0;
        winhost::CloseHandle(thread);
        if (!ended)
            return false;
    }
}

} // namespace Zorvik::Threads
