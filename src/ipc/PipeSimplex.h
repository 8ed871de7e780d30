// A one-way pipe: a ring buffer of 1024 bytes in a SharedMemory, with one reading and one
// writing end, in the same or different processes, each side blocking with a time-out
// while the ring is empty or full.
//
// Shared memory layout (1032 bytes, zero-filled by the end that creates it): the ring at
// 0, the count of bytes in it at 1024 and the offset of the oldest byte at 1028, both
// 32-bit little-endian. The other end may write anything there, so both fields are read
// once and checked before any copy; a pipe whose fields are out of range is reset.
#pragma once

#include "ipc/SharedMemory.h"
#include "winhost/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Zorvik::Threads {
class ThreadMonitor;
class ThreadCondition;
} // namespace Zorvik::Threads

namespace Zorvik::Util {
class LogBlock;
}

namespace Zorvik::Com {

class PipeSimplex {
public:
    static constexpr DWORD kRingSize = 1024;
    static constexpr DWORD kMemorySize = kRingSize + 8;

    PipeSimplex();
    virtual ~PipeSimplex();
    PipeSimplex(const PipeSimplex&) = delete;
    PipeSimplex& operator=(const PipeSimplex&) = delete;

    // Opens the reading or the writing end of the pipe named aName; a second end of the
    // same kind waits up to the time-out for the first to go, then fails.
    bool CreateReader(const std::string& aName, DWORD aTimeout);
    bool CreateWriter(const std::string& aName, DWORD aTimeout);
    // Return only when n bytes have been read or written (or on failure). aDone, when
    // given, tells how many bytes a write put into the ring, also when it failed.
    bool Read(void* aBuffer, DWORD n);
    bool Write(const void* aData, DWORD n, DWORD* aDone = nullptr);
    // Writing end: waits until the reader has taken everything.
    bool Flush();
    // Ends this end and wakes every waiter of both ends.
    void Close();
    void SetTimeout(DWORD aMilliSeconds) { myTimeout = aMilliSeconds; }
    // Drops whatever is in the ring.
    void ClearBuffer();
    // Reading end: drops whatever is in the ring if no writing end is there (closed, or
    // its process died), and keeps the writing ends out while it does; false, leaving the
    // ring as it is, while a writing end is there: what it wrote is its own.
    bool ClearBufferIfNoWriter();
    // While set, a wait also ends (and fails) when the other end is gone: closed, or its
    // process died. A connected peer that simply does not answer is still waited for.
    void SetPeerWatch(bool aWatch) { myPeerWatch = aWatch; }

    // This end's copies of the shared fields, as the last access found them.
    DWORD GetCount() const { return myCount; }
    DWORD GetReadPosition() const { return myReadPosition; }

private:
    enum class WaitResult { Signalled, Timeout, PeerGone, Closed };

    bool CreateEnd(const std::string& aName, DWORD aTimeout, bool aReader);
    // Close with the object's lock held.
    void CloseLocked();
    bool CreateSyncs(const std::string& aName);
    bool CreateSharedMemory(const std::string& aName);
    bool GetBufferInfo();
    bool PutBufferInfo();
    bool ReadData(BYTE* aBuffer, DWORD aWanted, DWORD* aGot);
    bool WriteData(const BYTE* aData, DWORD aWanted, DWORD* aPut);
    bool ReadPart(BYTE* aBuffer, DWORD aWanted, DWORD* aGot);
    bool WritePart(const BYTE* aData, DWORD aWanted, DWORD* aPut);
    WaitResult WaitOn(Threads::ThreadCondition& aCondition, DWORD aStart);
    // Waits on the condition as WaitOn does; false, with the reason in the caller's log,
    // when the wait ends the caller's call (time-out, closed, the other end gone).
    bool AwaitChange(Threads::ThreadCondition& aCondition, DWORD aStart, Util::LogBlock& aLog);
    bool PeerGone();
    void ResetBroken(DWORD aCount, DWORD aReadPosition);

    // Orders the making of an end against Close from another thread.
    std::mutex myLock;
    SharedMemory myMemory;
    DWORD myCount;
    DWORD myReadPosition;
    DWORD myTimeout;
    std::atomic<bool> myOpen;
    bool myReader;
    std::unique_ptr<Threads::ThreadMonitor> myReaderLock;
    std::unique_ptr<Threads::ThreadMonitor> myWriterLock;
    std::unique_ptr<Threads::ThreadMonitor> myPipeMonitor;
    std::unique_ptr<Threads::ThreadCondition> mySpaceAvailable;
    std::unique_ptr<Threads::ThreadCondition> myDataAvailable;
    // How many Read, Write and Flush calls are inside; Close waits for them to leave
    // before it destroys what they wait on.
    std::atomic<int> myUsers;
    std::atomic<bool> myPeerWatch;
    bool myHoldsEndLock;
};

} // namespace Zorvik::Com
