#include "monitor/ProxySwapLock.h"

#include "foundation/ElapsedTime.h"
#include "winhost/handle.h"
#include "winhost/sync.h"

namespace PmDll::Proxy {
namespace {

using Zorvik::Threads::NowTicks;
using Zorvik::Threads::RemainingTicks;

DWORD Remaining(DWORD aStart, DWORD aWait) {
    return aWait == INFINITE ? INFINITE : RemainingTicks(aStart, aWait);
}

} // namespace

ProxySwapLock::ProxySwapLock()
    : myCallsOpen(winhost::CreateEventA(nullptr, TRUE, TRUE, nullptr)),
      myDocumentsOpen(winhost::CreateEventA(nullptr, TRUE, TRUE, nullptr)),
      myLeft(winhost::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

ProxySwapLock::~ProxySwapLock() {
    for (HANDLE event : {myCallsOpen, myDocumentsOpen, myLeft})
        if (event)
            winhost::CloseHandle(event);
}

// --- readers ---

void ProxySwapLock::Enter(std::atomic<int>& aCount, const std::atomic<bool>& isHeld,
                          HANDLE anOpen) {
    for (;;) {
        // Counted first, looked second: a writer that raised the flag and then saw none in
        // progress has every later one see the flag.
        aCount.fetch_add(1);
        if (!isHeld.load())
            return;
        Leave(aCount, isHeld);
        winhost::WaitForSingleObject(anOpen, INFINITE);
    }
}

void ProxySwapLock::Leave(std::atomic<int>& aCount, const std::atomic<bool>& isHeld) {
    if (aCount.fetch_sub(1) == 1 && isHeld.load())
        winhost::SetEvent(myLeft);
}

void ProxySwapLock::AcquireReaderLock() {
    Enter(myCalls, myCallsHeld, myCallsOpen);
}

void ProxySwapLock::ReleaseReaderLock() {
    Leave(myCalls, myCallsHeld);
}

void ProxySwapLock::AcquireDocumentStart() {
    Enter(myDocuments, myDocumentsHeld, myDocumentsOpen);
    AcquireReaderLock();
}

void ProxySwapLock::DocumentStarted(HANDLE aPort, bool hasStarted) {
    bool counted = false;
    if (hasStarted) {
        std::lock_guard guard(myPortsLock);
        counted = myPortsInDocument.insert(aPort).second;
    }
    if (!counted)
        Leave(myDocuments, myDocumentsHeld);
}

void ProxySwapLock::DocumentEnded(HANDLE aPort) {
    // No document in progress anywhere (the count includes starts not yet settled): no
    // port has one to end, and a port closed outside a document costs no lock.
    if (myDocuments.load() == 0)
        return;
    bool ended;
    {
        std::lock_guard guard(myPortsLock);
        ended = myPortsInDocument.erase(aPort) != 0;
    }
    if (ended)
        Leave(myDocuments, myDocumentsHeld);
}

// --- writers ---

bool ProxySwapLock::WaitForNone(const std::atomic<int>& aCount, DWORD aStart, DWORD aWait) {
    while (aCount.load() != 0) {
        DWORD left = Remaining(aStart, aWait);
        if (left == 0)
            return false;
        winhost::WaitForSingleObject(myLeft, left);
    }
    return true;
}

ProxySwapLock::Result ProxySwapLock::AcquireWritersLock(DWORD aSectionWait, DWORD aDrainWait,
                                                        Drain aDrain) {
    if (!mySection.Lock(aSectionWait))
        return Result::SectionBusy;
    DWORD start = NowTicks();
    // Each gate is closed before its flag is raised, so that whoever sees the flag finds
    // the gate closed and waits instead of spinning.
    if (aDrain == Drain::DocumentsAndCalls) {
        winhost::ResetEvent(myDocumentsOpen);
        myDocumentsHeld.store(true);
        if (!WaitForNone(myDocuments, start, aDrainWait)) {
            OpenGates();
            mySection.Unlock();
            return Result::DrainTimedOut;
        }
    }
    winhost::ResetEvent(myCallsOpen);
    myCallsHeld.store(true);
    if (!WaitForNone(myCalls, start, aDrainWait)) {
        OpenGates();
        mySection.Unlock();
        return Result::DrainTimedOut;
    }
    return Result::Taken;
}

void ProxySwapLock::OpenGates() {
    myCallsHeld.store(false);
    winhost::SetEvent(myCallsOpen);
    myDocumentsHeld.store(false);
    winhost::SetEvent(myDocumentsOpen);
}

void ProxySwapLock::ReleaseWritersLock() {
    OpenGates();
    mySection.Unlock();
}

} // namespace PmDll::Proxy
