// The answer of the last device response that a dispatcher received, and the event that
// tells a waiting caller that one came. Shared by the dispatcher's thread, which stores,
// and the callers of RidaDispatcherMgr::GetDeviceResponse, which read: a caller that still
// waits when the dispatcher ends keeps it alive.
#pragma once

#include "foundation/CriticalSection.h"
#include "winhost/types.h"

#include <cstdint>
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
    // How many answers were stored so far: taken before a request is sent, it tells the
    // answers that came after the request from those that came before.
    uint64_t Mark();
    // Waits at most that long for an answer stored after the mark; true if one came.
    bool WaitAfter(uint64_t aMark, DWORD aMilliSeconds);
    // A copy of the stored answer (empty: none yet).
    std::vector<BYTE> Get();

private:
    Zorvik::Threads::CriticalSection myLock;
    HANDLE myEvent;
    std::vector<BYTE> myAnswer;
    uint64_t myStored = 0;
};

} // namespace PmDll::Net::Rida
