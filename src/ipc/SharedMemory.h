// A named block of page-file-backed shared memory, guarded by a named mutex, read and
// written by offset. The memory is mapped once, when it is made or opened, and stays
// mapped until Delete.
#pragma once

#include "winhost/types.h"

#include <memory>
#include <string>

namespace Zorvik::Threads {
class ThreadMonitor;
}

namespace Zorvik::Com {

class SharedMemory {
public:
    SharedMemory();
    virtual ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates or opens the mapping and its mutex (name + "_mut"), both protected for the
    // administrators. An administrator refuses objects that someone else made first with
    // weaker protection.
    bool New(const std::string& aName, DWORD aSize);
    // Copy n bytes out of, into, or zero-fill n bytes of the memory at the offset, under
    // the memory's mutex; n = 0 succeeds at once; a range beyond the size fails.
    bool Read(void* aBuffer, DWORD n, DWORD anOffset);
    bool Write(const void* aData, DWORD n, DWORD anOffset);
    bool Zero(DWORD anOffset, DWORD n);
    // The same without the mutex, for a user whose own lock every user of the memory holds
    // for every access (the pipes' monitor).
    bool ReadHeld(void* aBuffer, DWORD n, DWORD anOffset);
    bool WriteHeld(const void* aData, DWORD n, DWORD anOffset);
    bool ZeroHeld(DWORD anOffset, DWORD n);
    // Unmaps, closes and lets go of the mutex.
    void Delete();
    // Whether this process created the mapping (false when it existed already).
    bool IsCreatedNew() const { return myCreatedNew; }

private:
    enum class Access { Read, Write, Zero };
    bool Access(enum Access aKind, void* aBuffer, DWORD n, DWORD anOffset, bool aLocked);

    DWORD mySize;
    HANDLE myMapping;
    std::unique_ptr<Threads::ThreadMonitor> myMutex;
    bool myCreatedNew;
    void* myView;
};

} // namespace Zorvik::Com
