#include "net/rida/DeviceResponse.h"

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
    }
    if (myEvent)
        winhost::SetEvent(myEvent);
}

bool DeviceResponse::Wait(DWORD aMilliSeconds) {
    return myEvent &&
           winhost::WaitForSingleObject(myEvent, aMilliSeconds) == winhost::WAIT_OBJECT_0;
}

std::vector<BYTE> DeviceResponse::Get() {
    Zorvik::Threads::CriticalSectionLock lock(myLock);
    return myAnswer;
}

} // namespace PmDll::Net::Rida
