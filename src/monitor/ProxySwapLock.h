// The lock that keeps the spooler's calls out of the active monitor while the proxy swaps
// it, shuts it down or closes it.
//
// Readers are the forwarded calls: each counts itself in (one atomic step) and only then
// looks whether a writer holds the calls, so a writer that has seen no call in progress
// can be sure none gets past it; a call that finds the calls held steps back and waits
// until the writer has done. The last call to leave while a writer waits wakes it.
//
// A writer takes the writers' section (one writer at a time, within its section wait),
// then drains, all within its drain wait: for a swap, first new documents are held and
// the documents in progress are let run to their end (a document cannot move from one
// copy of the monitor to another: its connection and state live in the old one), then
// every call is held and the calls in progress are let return. When the drain wait runs
// out, everything is released again and the writer reports it: one stalled job or an
// open dialog then fails the writer, never stops the whole monitor for longer.
#pragma once

#include "foundation/ThreadMonitor.h"
#include "winhost/types.h"

#include <atomic>
#include <mutex>
#include <set>

namespace PmDll::Proxy {

class ProxySwapLock {
public:
    ProxySwapLock();
    virtual ~ProxySwapLock();
    ProxySwapLock(const ProxySwapLock&) = delete;
    ProxySwapLock& operator=(const ProxySwapLock&) = delete;

    // --- readers: the forwarded calls ---

    // Waits while a writer holds the calls, then counts the call in.
    void AcquireReaderLock();
    void ReleaseReaderLock();
    // A document's start: waits while a writer holds new documents, counts a document in
    // progress, then acquires the reader side as every call does.
    void AcquireDocumentStart();
    // After the forwarded start (the reader side still held): a document that did not
    // start is counted out again, as is a second start on a port that has one already.
    void DocumentStarted(HANDLE aPort, bool hasStarted);
    // After EndDocPort or ClosePort of the port: its document, if any, is counted out.
    void DocumentEnded(HANDLE aPort);

    // --- writers ---

    enum class Drain {
        Calls,             // hold every call and let those in progress return
        DocumentsAndCalls, // first let the documents in progress end, then the calls
    };
    enum class Result { Taken, SectionBusy, DrainTimedOut };

    // Takes the writers' section within aSectionWait and drains within aDrainWait (both
    // milliseconds of the machine's clock, INFINITE for no limit). Anything but Taken
    // leaves nothing held.
    Result AcquireWritersLock(DWORD aSectionWait, DWORD aDrainWait, Drain aDrain);
    // Lets held documents and calls go on and leaves the section.
    void ReleaseWritersLock();

    int CallsInProgress() const { return myCalls.load(); }
    int DocumentsInProgress() const { return myDocuments.load(); }

private:
    // One call or document in, waiting while the writer holds its kind; and out again,
    // waking a writer that waits for the last one.
    void Enter(std::atomic<int>& aCount, const std::atomic<bool>& isHeld, HANDLE anOpen);
    void Leave(std::atomic<int>& aCount, const std::atomic<bool>& isHeld);
    // Waits until the count is 0, woken by the last one to leave; false when the wait
    // ran out.
    bool WaitForNone(const std::atomic<int>& aCount, DWORD aStart, DWORD aWait);
    void OpenGates();

    Zorvik::Threads::ThreadMonitor mySection;
    std::atomic<int> myCalls{0};
    std::atomic<int> myDocuments{0};
    std::atomic<bool> myCallsHeld{false};
    std::atomic<bool> myDocumentsHeld{false};
    HANDLE myCallsOpen;     // manual-reset: set while calls may go in
    HANDLE myDocumentsOpen; // manual-reset: set while documents may start
    HANDLE myLeft;          // auto-reset: the last call or document left while held
    std::mutex myPortsLock;
    std::set<HANDLE> myPortsInDocument;
};

// Holds the reader side for a scope.
class ProxyReaderLock {
public:
    explicit ProxyReaderLock(ProxySwapLock& aLock) : myLock(aLock) { myLock.AcquireReaderLock(); }
    ~ProxyReaderLock() { myLock.ReleaseReaderLock(); }
    ProxyReaderLock(const ProxyReaderLock&) = delete;
    ProxyReaderLock& operator=(const ProxyReaderLock&) = delete;

private:
    ProxySwapLock& myLock;
};

// Holds the writer side for a scope, when it could be taken.
class ProxyWritersLock {
public:
    ProxyWritersLock(ProxySwapLock& aLock, DWORD aSectionWait, DWORD aDrainWait,
                     ProxySwapLock::Drain aDrain)
        : myLock(aLock), myResult(aLock.AcquireWritersLock(aSectionWait, aDrainWait, aDrain)) {}
    ~ProxyWritersLock() {
        if (IsTaken())
            myLock.ReleaseWritersLock();
    }
    ProxyWritersLock(const ProxyWritersLock&) = delete;
    ProxyWritersLock& operator=(const ProxyWritersLock&) = delete;

    bool IsTaken() const { return myResult == ProxySwapLock::Result::Taken; }
    ProxySwapLock::Result GetResult() const { return myResult; }

private:
    ProxySwapLock& myLock;
    ProxySwapLock::Result myResult;
};

} // namespace PmDll::Proxy
