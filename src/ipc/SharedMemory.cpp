#include "ipc/SharedMemory.h"

#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "foundation/ThreadMonitor.h"
#include "ipc/SharedObjectSecurity.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/memory.h"

#include <cstring>

namespace Zorvik::Com {

using System::File;
using Threads::ThreadMonitor;

SharedMemory::SharedMemory()
    : mySize(0), myMapping(nullptr), myCreatedNew(false), myView(nullptr) {}

SharedMemory::~SharedMemory() {
    Delete();
}

bool SharedMemory::New(const std::string& aName, DWORD aSize) {
    Util::LogBlock log("SharedMemory::New");
    SharedObjectSecurity security(SharedObjectSecurity::AdministratorsOnly);
    std::string mutexName = aName + "_mut";
    myMutex = std::make_unique<ThreadMonitor>(false, mutexName.c_str(), security.Attributes());
    if (!myMutex->GetHandle()) {
        log.Write_E("Could not create mutex");
        myMutex.reset();
        return false;
    }
    if (!SharedObjectSecurity::IsTrusted(myMutex->GetHandle())) {
        log.Write_E("Refusing %s, made by another user or with weaker protection",
                    mutexName.c_str());
        myMutex.reset();
        return false;
    }
    bool locked = myMutex->Lock(INFINITE);
    mySize = aSize;
    myMapping = winhost::CreateFileMappingA(INVALID_HANDLE_VALUE, security.Attributes(),
                                            PAGE_READWRITE, 0, aSize, aName.c_str());
    bool ok = myMapping != nullptr;
    if (!ok) {
        log.Write_E("Failed to create a file mapping : %s", File::LastErrorText().c_str());
    } else {
        myCreatedNew = ::GetLastError() != ERROR_ALREADY_EXISTS;
        if (!myCreatedNew && !SharedObjectSecurity::IsTrusted(myMapping)) {
            log.Write_E("Refusing %s, made by another user or with weaker protection",
                        aName.c_str());
            winhost::CloseHandle(myMapping);
            myMapping = nullptr;
            ok = false;
        }
    }
    if (ok) {
        // The view covers exactly our size: a mapping that someone made smaller fails here
        // instead of letting a copy run past its end.
        myView = winhost::MapViewOfFile(myMapping, FILE_MAP_ALL_ACCESS, 0, 0, mySize);
        if (!myView) {
            log.Write_E("Failed to view file mapping : %s", File::LastErrorText().c_str());
            winhost::CloseHandle(myMapping);
            myMapping = nullptr;
            ok = false;
        }
    }
    if (locked)
        myMutex->Unlock();
    return ok;
}

bool SharedMemory::Read(void* aBuffer, DWORD n, DWORD anOffset) {
    return Access(Access::Read, aBuffer, n, anOffset, true);
}

bool SharedMemory::Write(const void* aData, DWORD n, DWORD anOffset) {
    return Access(Access::Write, const_cast<void*>(aData), n, anOffset, true);
}

bool SharedMemory::Zero(DWORD anOffset, DWORD n) {
    return Access(Access::Zero, nullptr, n, anOffset, true);
}

bool SharedMemory::ReadHeld(void* aBuffer, DWORD n, DWORD anOffset) {
    return Access(Access::Read, aBuffer, n, anOffset, false);
}

bool SharedMemory::WriteHeld(const void* aData, DWORD n, DWORD anOffset) {
    return Access(Access::Write, const_cast<void*>(aData), n, anOffset, false);
}

bool SharedMemory::ZeroHeld(DWORD anOffset, DWORD n) {
    return Access(Access::Zero, nullptr, n, anOffset, false);
}

bool SharedMemory::Access(enum Access aKind, void* aBuffer, DWORD n, DWORD anOffset, bool aLocked) {
    if (n == 0)
        return true;
    if (!myMutex || !myView || anOffset > mySize || n > mySize - anOffset) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (aLocked && !myMutex->Lock(INFINITE))
        return false;
    BYTE* at = static_cast<BYTE*>(myView) + anOffset;
    switch (aKind) {
    case Access::Read:
        std::memcpy(aBuffer, at, n);
        break;
    case Access::Write:
        std::memcpy(at, aBuffer, n);
        break;
    case Access::Zero:
        std::memset(at, 0, n);
        break;
    }
    if (aLocked)
        myMutex->Unlock();
    return true;
}

void SharedMemory::Delete() {
    if (!myMutex)
        return;
    Util::LogBlock log("SharedMemory::Delete");
    mySize = 0;
    bool locked = myMutex->Lock(1000);
    if (!locked)
        log.Write_E("Failed to lock section");
    if (myView) {
        winhost::UnmapViewOfFile(myView);
        myView = nullptr;
    }
    if (myMapping) {
        winhost::CloseHandle(myMapping);
        myMapping = nullptr;
    }
    myCreatedNew = false;
    if (locked)
        myMutex->Unlock();
    myMutex.reset();
}

} // namespace Zorvik::Com
