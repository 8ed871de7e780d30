#include "net/LookupThread.h"

#include "foundation/BlockTrace.h"

#include <atomic>

namespace Zorvik::Net {
namespace {

// Trivially destroyed, so that a lookup finishing while the process exits finds it still.
std::atomic<int> theRunning{0};

// Takes a place for a new lookup unless all are taken.
bool TakePlace() {
    int running = theRunning.load();
    while (running < LookupThread::kMaxLookups)
        if (theRunning.compare_exchange_weak(running, running + 1))
            return true;
    return false;
}

} // namespace

struct LookupThread::Shared {
    std::string name;
    IPAddress result;
    // Set by the first of the two (caller, thread) to be done; the second frees the place.
    std::atomic<bool> oneIsDone{false};
};

LookupThread::LookupThread(std::shared_ptr<Shared> aShared) : myShared(std::move(aShared)) {}

void LookupThread::Done(Shared& aShared) {
    if (aShared.oneIsDone.exchange(true))
        theRunning.fetch_sub(1);
}

int LookupThread::RunningLookups() {
    return theRunning.load();
}

void LookupThread::Lookup(IPAddress& anAddress, const char* aName, DWORD aTimeout) {
    Util::BlockTrace trace("LookupThread::Lookup");
    anAddress.Clear();
    if (!TakePlace()) {
        trace.Write_T("%d lookups still running, '%s' not looked up", kMaxLookups,
                      aName ? aName : "");
        return;
    }
    std::shared_ptr<Shared> shared;
    LookupThread* thread = nullptr;
    try {
        shared = std::make_shared<Shared>();
        shared->name = aName ? aName : "";
        thread = new LookupThread(shared);
    } catch (...) {
        theRunning.fetch_sub(1);
        return;
    }
    if (!thread->Start(0)) {
        theRunning.fetch_sub(1);
        thread->DeleteWhenStoped(0);
        return;
    }
    if (thread->WaitForStoped(aTimeout))
        anAddress = shared->result;
    else
        trace.Write_T("Lookup of '%s' did not end within %u ms", shared->name.c_str(),
                      static_cast<unsigned>(aTimeout));
    thread->DeleteWhenStoped(0);
    Done(*shared);
}

int LookupThread::Run(int) {
    std::shared_ptr<Shared> shared = myShared;
    shared->result = IPAddress(IPAddress::From::NameOrAddress, shared->name.c_str());
    Done(*shared);
    return 0;
}

} // namespace Zorvik::Net
