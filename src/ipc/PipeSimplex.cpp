#include "ipc/PipeSimplex.h"

#include "foundation/ElapsedTime.h"
#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "foundation/ThreadMonitorLock.h"
#include "ipc/SharedObjectSecurity.h"
#include "winhost/clock.h"

#include <algorithm>
#include <exception>

namespace Zorvik::Com {

using System::File;
using Threads::RemainingTicks;
using Threads::ThreadCondition;
using Threads::ThreadMonitor;
using Threads::ThreadMonitorLock;

namespace {

constexpr DWORD kInfoOffset = PipeSimplex::kRingSize;
// While the peer is watched, a wait looks after it at this interval.
constexpr DWORD kPeerCheck = 250;

DWORD Le32(const BYTE* p) {
    return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

void PutLe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

// Counts a call as inside the end for its length.
class Use {
public:
    explicit Use(std::atomic<int>& aUsers) : myUsers(aUsers) { ++myUsers; }
    ~Use() { --myUsers; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    std::atomic<int>& myUsers;
};

} // namespace

PipeSimplex::PipeSimplex()
    : myCount(0), myReadPosition(0), myTimeout(INFINITE), myOpen(false), myReader(false),
      myUsers(0), myPeerWatch(false), myHoldsEndLock(false) {}

PipeSimplex::~PipeSimplex() {
    Close();
}

bool PipeSimplex::CreateReader(const std::string& aName, DWORD aTimeout) {
    return CreateEnd(aName, aTimeout, true);
}

bool PipeSimplex::CreateWriter(const std::string& aName, DWORD aTimeout) {
    return CreateEnd(aName, aTimeout, false);
}

bool PipeSimplex::CreateEnd(const std::string& aName, DWORD aTimeout, bool aReader) {
    Util::LogBlock log(aReader ? "PipeSimplex::CreateReader" : "PipeSimplex::CreateWriter");
    // A Close from another thread (an owner stopping a server that is still making its
    // pipe) waits until the end is made, and then closes it.
    std::lock_guard guard(myLock);
    myReader = aReader;
    myTimeout = aTimeout;
    if (!CreateSyncs(aName)) {
        log.Write_E("Failed to create sync objects");
        CloseLocked();
        return false;
    }
    ThreadMonitor& endLock = aReader ? *myReaderLock : *myWriterLock;
    if (!endLock.Lock(aTimeout)) {
        log.Write_E(aReader ? "Failed to lock read mutex" : "Failed to lock write mutex");
        CloseLocked();
        return false;
    }
    myHoldsEndLock = true;
    if (!CreateSharedMemory(aName)) {
        log.Write_E("Failed to create memory");
        CloseLocked();
        return false;
    }
    myOpen = true;
    return true;
}

bool PipeSimplex::CreateSyncs(const std::string& aName) {
    Util::LogBlock log("PipeSimplex::CreateSyncs");
    try {
        SharedObjectSecurity security(SharedObjectSecurity::AdministratorsOnly);
        LPSECURITY_ATTRIBUTES sa = security.Attributes();
        myPipeMonitor = std::make_unique<ThreadMonitor>(false, (aName + "_PipeTm").c_str(), sa);
        mySpaceAvailable =
            std::make_unique<ThreadCondition>(*myPipeMonitor, (aName + "_WriteTc").c_str(), sa);
        myDataAvailable =
            std::make_unique<ThreadCondition>(*myPipeMonitor, (aName + "_ReadTc").c_str(), sa);
        myReaderLock = std::make_unique<ThreadMonitor>(false, (aName + "_ReadMt").c_str(), sa);
        myWriterLock = std::make_unique<ThreadMonitor>(false, (aName + "_WriteMt").c_str(), sa);
        HANDLE objects[] = {myPipeMonitor->GetHandle(), mySpaceAvailable->GetHandle(),
                            myDataAvailable->GetHandle(), myReaderLock->GetHandle(),
                            myWriterLock->GetHandle()};
        for (HANDLE object : objects) {
            if (!object)
                return false;
            if (!SharedObjectSecurity::IsTrusted(object)) {
                log.Write_E("Refusing %s, made by another user or with weaker protection",
                            aName.c_str());
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        log.Write_E("Unhandled error %s", e.what());
    } catch (...) {
        log.Write_E("Unhandled error %s", aName.c_str());
    }
    return false;
}

bool PipeSimplex::CreateSharedMemory(const std::string& aName) {
    Util::LogBlock log("PipeSimplex::CreateSharedMemory");
    ThreadMonitorLock lock(*myPipeMonitor);
    bool ok = myMemory.New(aName + "_pipe", kMemorySize);
    if (ok && myMemory.IsCreatedNew())
        ok = myMemory.ZeroHeld(0, kMemorySize);
    if (!ok) {
        log.Write_E("Failed to create myPipe buffer");
        return false; // the caller closes the end
    }
    return true;
}

bool PipeSimplex::GetBufferInfo() {
    Util::LogBlock log("PipeSimplex::GetBufferInfo");
    if (!myOpen) {
        log.Write_T("Closed");
        return false;
    }
    BYTE info[8];
    if (!myMemory.ReadHeld(info, sizeof info, kInfoOffset)) {
        log.Write_E("Failed to read pipe info, %s", File::LastErrorText().c_str());
        return false;
    }
    // Read once into locals and checked before anything else looks at them.
    DWORD count = Le32(info);
    DWORD position = Le32(info + 4);
    if (count > kRingSize || position >= kRingSize) {
        log.Write_E("Pipe info out of range, count %u, read position %u: reset as broken", count,
                    position);
        ResetBroken(count, position);
        return false;
    }
    myCount = count;
    myReadPosition = position;
    return true;
}

bool PipeSimplex::PutBufferInfo() {
    Util::LogBlock log("PipeSimplex::PutBufferInfo");
    if (!myOpen) {
        log.Write_T("Closed");
        return false;
    }
    BYTE info[8];
    PutLe32(info, myCount);
    PutLe32(info + 4, myReadPosition);
    if (!myMemory.WriteHeld(info, sizeof info, kInfoOffset)) {
        log.Write_E("Failed to write pipe info, %s", File::LastErrorText().c_str());
        return false;
    }
    return true;
}

void PipeSimplex::ResetBroken(DWORD aCount, DWORD aReadPosition) {
    myCount = 0;
    myReadPosition = 0;
    myMemory.ZeroHeld(0, kMemorySize);
}

bool PipeSimplex::ReadData(BYTE* aBuffer, DWORD aWanted, DWORD* aGot) {
    Util::LogBlock log("PipeSimplex::ReadData");
    DWORD n = std::min(myCount, aWanted);
    DWORD newPosition = (myReadPosition + n) % kRingSize;
    DWORD first = std::min(n, kRingSize - myReadPosition);
    if (!myMemory.ReadHeld(aBuffer, first, myReadPosition) ||
        !myMemory.ZeroHeld(myReadPosition, first)) {
        log.Write_E("Failed to read size1 data, %s", File::LastErrorText().c_str());
        return false;
    }
    // The read wrapped (or ended exactly at the end of the ring): the rest from offset 0.
    if (newPosition <= myReadPosition) {
        if (!myMemory.ReadHeld(aBuffer + first, newPosition, 0) ||
            !myMemory.ZeroHeld(0, newPosition)) {
            log.Write_E("Failed to read size2 data, %s", File::LastErrorText().c_str());
            return false;
        }
    }
    *aGot = n;
    myCount -= n;
    myReadPosition = newPosition;
    return true;
}

bool PipeSimplex::WriteData(const BYTE* aData, DWORD aWanted, DWORD* aPut) {
    Util::LogBlock log("PipeSimplex::WriteData");
    DWORD w = (myReadPosition + myCount) % kRingSize;
    DWORD n = std::min(aWanted, kRingSize - myCount);
    bool ok;
    if (w < myReadPosition) {
        ok = myMemory.WriteHeld(aData, n, w);
    } else {
        DWORD first = std::min(n, kRingSize - w);
        ok = myMemory.WriteHeld(aData, first, w) && myMemory.WriteHeld(aData + first, n - first, 0);
    }
    if (!ok) {
        log.Write_E("Failed to write data, %s", File::LastErrorText().c_str());
        return false;
    }
    *aPut = n;
    myCount += n;
    return true;
}

bool PipeSimplex::PeerGone() {
    ThreadMonitor* peer = myReader ? myWriterLock.get() : myReaderLock.get();
    // The other end holds its lock for its whole life: taking it means it is gone.
    if (!peer || !peer->Lock(0))
        return false;
    peer->Unlock();
    return true;
}

PipeSimplex::WaitResult PipeSimplex::WaitOn(ThreadCondition& aCondition, DWORD aStart) {
    DWORD slice = myTimeout == INFINITE ? INFINITE : RemainingTicks(aStart, myTimeout);
    if (myPeerWatch && slice > kPeerCheck)
        slice = kPeerCheck;
    if (aCondition.Wait(slice))
        return WaitResult::Signalled;
    if (!myOpen)
        return WaitResult::Closed;
    if (myPeerWatch && PeerGone())
        return WaitResult::PeerGone;
    if (myTimeout != INFINITE && RemainingTicks(aStart, myTimeout) == 0)
        return WaitResult::Timeout;
    return WaitResult::Signalled; // a slice ended: look again
}

bool PipeSimplex::AwaitChange(ThreadCondition& aCondition, DWORD aStart, Util::LogBlock& aLog) {
    WaitResult waited = WaitOn(aCondition, aStart);
    if (waited == WaitResult::Timeout)
        aLog.Write_E("Timeout");
    else if (waited == WaitResult::PeerGone)
        aLog.Write_E(myReader ? "Writer gone" : "Reader gone");
    return waited == WaitResult::Signalled;
}

bool PipeSimplex::ReadPart(BYTE* aBuffer, DWORD aWanted, DWORD* aGot) {
    Util::LogBlock log("PipeSimplex::ReadPart");
    DWORD start = Threads::NowTicks();
    *aGot = 0;
    while (myOpen) {
        if (!GetBufferInfo()) {
            log.Write_E("Failed to get buffer info, %s", File::LastErrorText().c_str());
            return false;
        }
        if (myCount == 0) {
            if (!AwaitChange(*myDataAvailable, start, log))
                return false;
            continue;
        }
        if (!ReadData(aBuffer, aWanted, aGot)) {
            log.Write_E("Failed to read data, %s", File::LastErrorText().c_str());
            return false;
        }
        if (!PutBufferInfo()) {
            log.Write_E("Failed to put buffer info, %s", File::LastErrorText().c_str());
            return false;
        }
        mySpaceAvailable->Signal();
        return true;
    }
    return false;
}

bool PipeSimplex::WritePart(const BYTE* aData, DWORD aWanted, DWORD* aPut) {
    Util::LogBlock log("PipeSimplex::WritePart");
    DWORD start = Threads::NowTicks();
    *aPut = 0;
    while (myOpen) {
        if (!GetBufferInfo()) {
            log.Write_E("Failed to get buffer info, %s", File::LastErrorText().c_str());
            return false;
        }
        if (myCount == kRingSize) {
            if (!AwaitChange(*mySpaceAvailable, start, log))
                return false;
            continue;
        }
        if (!WriteData(aData, aWanted, aPut))
            return false;
        if (!PutBufferInfo()) {
            log.Write_E("Failed to put buffer info, %s", File::LastErrorText().c_str());
            return false;
        }
        if (myCount > 0)
            myDataAvailable->Signal();
        return true;
    }
    return false;
}

bool PipeSimplex::Read(void* aBuffer, DWORD n) {
    Util::LogBlock log("PipeSimplex::Read");
    Use use(myUsers);
    if (!myReader || !myOpen) {
        log.Write_E("Nota opend for read access");
        return false;
    }
    if (n == 0)
        return true;
    ThreadMonitorLock lock(*myPipeMonitor);
    auto* out = static_cast<BYTE*>(aBuffer);
    DWORD done = 0;
    while (done < n) {
        DWORD got = 0;
        if (!ReadPart(out + done, n - done, &got)) {
            if (myOpen)
                log.Write_E("Failed to read pipe");
            return false;
        }
        if (!myOpen || got == 0)
            return false;
        done += got;
    }
    return true;
}

bool PipeSimplex::Write(const void* aData, DWORD n, DWORD* aDone) {
    Util::LogBlock log("PipeSimplex::Write");
    Use use(myUsers);
    DWORD done = 0;
    DWORD ignored = 0;
    DWORD& reported = aDone ? *aDone : ignored;
    reported = 0;
    if (myReader || !myOpen) {
        log.Write_E("Not opend for write access");
        return false;
    }
    if (n == 0)
        return true;
    ThreadMonitorLock lock(*myPipeMonitor);
    const auto* data = static_cast<const BYTE*>(aData);
    while (done < n) {
        DWORD put = 0;
        bool wrote = WritePart(data + done, n - done, &put);
        done += put;
        reported = done;
        if (!wrote) {
            if (myOpen)
                log.Write_E("Failed to write pipe");
            else
                log.Write_T("Pipe closed");
            return false;
        }
        if (!myOpen || put == 0) {
            log.Write_T("Pipe closed");
            return false;
        }
    }
    return true;
}

bool PipeSimplex::Flush() {
    Util::LogBlock log("PipeSimplex::Flush");
    Use use(myUsers);
    if (myReader || !myOpen) {
        log.Write_E("Not opend for write access");
        return false;
    }
    DWORD start = Threads::NowTicks();
    ThreadMonitorLock lock(*myPipeMonitor);
    for (;;) {
        if (!myOpen)
            return false;
        if (!GetBufferInfo()) {
            log.Write_E("Failed to get buffer info, %s", File::LastErrorText().c_str());
            return false;
        }
        if (myCount == 0)
            return true;
        if (!AwaitChange(*mySpaceAvailable, start, log))
            return false;
    }
}

void PipeSimplex::ClearBuffer() {
    Util::LogBlock log("PipeSimplex::ClearBuffer");
    Use use(myUsers);
    if (!myOpen || !myPipeMonitor)
        return;
    ThreadMonitorLock lock(*myPipeMonitor);
    myCount = 0;
    if (!PutBufferInfo())
        log.Write_E("Failed to put buffer info, %s", File::LastErrorText().c_str());
}

bool PipeSimplex::ClearBufferIfNoWriter() {
    Use use(myUsers);
    if (!myReader || !myOpen || !myWriterLock)
        return false;
    // Holding the writing end's lock, no writer can come and write while the ring is
    // cleared: the next one finds it empty.
    if (!myWriterLock->Lock(0))
        return false;
    ClearBuffer();
    myWriterLock->Unlock();
    return true;
}

void PipeSimplex::Close() {
    myOpen = false;
    std::lock_guard guard(myLock);
    CloseLocked();
}

void PipeSimplex::CloseLocked() {
    Util::LogBlock log("PipeSimplex::Close");
    myOpen = false;
    try {
        if (!myPipeMonitor)
            return;
        // Wakes the waiters of both ends, in either process; those of this end find it
        // closed and leave, and nothing they wait on goes before they have.
        auto signalBoth = [this] {
            if (mySpaceAvailable)
                mySpaceAvailable->Signal();
            if (myDataAvailable)
                myDataAvailable->Signal();
        };
        // Only this end's own callers can still be inside: the other end keeps objects of
        // its own, which this end's going leaves alone. So the close waits only while one
        // of its callers is inside.
        signalBoth();
        while (myUsers > 0) {
            winhost::Sleep(10);
            signalBoth();
        }
        mySpaceAvailable.reset();
        myDataAvailable.reset();
        ThreadMonitor* endLock = myReader ? myReaderLock.get() : myWriterLock.get();
        if (myHoldsEndLock && endLock)
            endLock->Unlock();
        myHoldsEndLock = false;
        myReaderLock.reset();
        myWriterLock.reset();
        myPipeMonitor.reset();
        myMemory.Delete();
    } catch (...) {
        log.Write_E("Unhandled error");
    }
}

} // namespace Zorvik::Com
