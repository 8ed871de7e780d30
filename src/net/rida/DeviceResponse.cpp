#include "net/rida/DeviceResponse.h"

#include "foundation/ElapsedTime.h"
#include "winhost/handle.h"

namespace PmDll::Net::Rida {

DeviceResponse::DeviceResponse() : myEvent(winhost::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

DeviceResponse::~DeviceResponse() {
    if (myEvent)
        winhost::CloseHandle(myEvent);
}

void DeviceResponse::Store(const BYTE* anAnswer, DWORD aLength) {
    std::vector<BYTE> copy(anAnswer, anAnswer + aLength);
    {
        Zorvik::Threads::CriticalSectionLock lock(myLock);
        myAnswer.swap(copy);
        ++myStored;
    }
    if (myEvent)
        winhost::SetEvent(myEvent);
}

uint64_t DeviceResponse::Mark() {
    Zorvik::Threads::CriticalSectionLock lock(myLock);
    return myStored;
}

bool DeviceResponse::WaitAfter(uint64_t aMark, DWORD aMilliSeconds) {
    DWORD start = Zorvik::Threads::NowTicks();
    for (;;) {
        if (Mark() > aMark)
            return true;
        // The event may be left set by an answer nobody waited for: such a wake finds no
        // new answer and waits on for what is left of the time.
        DWORD left = Zorvik::Threads::RemainingTicks(start, aMilliSeconds);
        if (!myEvent || left == 0 ||
            winhost::WaitForSingleObject(myEvent, left) != winhost::WAIT_OBJECT_0)
            return Mark() > aMark;
    }
}

std::vector<BYTE> DeviceResponse::Get() {
    Zorvik::Threads::CriticalSectionLock lock(myLock);
    return myAnswer;
}

} // namespace PmDll::Net::Rida
