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

void ProxySwapLock::AcquireReaderLock() {
    for (;;) {
        // Counted first, looked second: a writer that set the flag and then saw no call
        // in progress has every later call see the flag.
        myCalls.fetch_add(1);
        if (!myCallsHeld.load())
            return;
        LeaveCall();
        winhost::WaitForSingleObject(myCallsOpen, INFINITE);
    }
}

void ProxySwapLock::ReleaseReaderLock() {
    LeaveCall();
}

void ProxySwapLock::LeaveCall() {
    if (myCalls.fetch_sub(1) == 1 && myCallsHeld.load())
        winhost::SetEvent(myLeft);
}

void ProxySwapLock::AcquireDocumentStart() {
    for (;;) {
        myDocuments.fetch_add(1);
        if (!myDocumentsHeld.load())
            break;
        LeaveDocument();
        winhost::WaitForSingleObject(myDocumentsOpen, INFINITE);
    }
    AcquireReaderLock();
}

void ProxySwapLock::LeaveDocument() {
    if (myDocuments.fetch_sub(1) == 1 && myDocumentsHeld.load())
        winhost::SetEvent(myLeft);
}

void ProxySwapLock::DocumentStarted(HANDLE aPort, bool hasStarted) {
    bool counted = false;
    if (hasStarted) {
        std::lock_guard guard(myPortsLock);
        counted = myPortsInDocument.insert(aPort).second;
    }
    if (!counted)
        LeaveDocument();
}

void ProxySwapLock::DocumentEnded(HANDLE aPort) {
    bool ended;
    {
        std::lock_guard guard(myPortsLock);
        ended = myPortsInDocument.erase(aPort) != 0;
    }
    if (ended)
        LeaveDocument();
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
