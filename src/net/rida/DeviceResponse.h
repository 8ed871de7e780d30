// The answer of the last device response that a dispatcher received, and the event that
// tells a waiting caller that one came. Shared by the dispatcher's thread, which stores,
// and the callers of RidaDispatcherMgr::GetDeviceResponse, which read: a caller that still
// waits when the dispatcher ends keeps it alive.
#pragma once

#include "foundation/CriticalSection.h"
#include "winhost/types.h"

#include <vector>

namespace PmDll::Net::Rida {

class DeviceResponse {
public:
    DeviceResponse();
    virtual ~DeviceResponse();
    DeviceResponse(const DeviceResponse&) = delete;
    DeviceResponse& operator=(const DeviceResponse&) = delete;

    // Replaces the stored answer as a whole and sets the event.
    void Store(const BYTE* anAnswer, DWORD aLength);
    // Waits at most that long for the event (auto-reset: one waiter takes it).
    bool Wait(DWORD aMilliSeconds);
    // A copy of the stored answer (empty: none yet).
    std::vector<BYTE> Get();

private:
    Zorvik::Threads::CriticalSection myLock;
    HANDLE myEvent;
    std::vector<BYTE> myAnswer;
};

} // namespace PmDll::Net::Rida
