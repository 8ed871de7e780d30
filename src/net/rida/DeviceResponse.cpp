#include "net/rida/DeviceResponse.h"

#include "winhost/handle.h"

namespace PmDll::Net::Rida {

DeviceResponse::DeviceResponse() : myEvent(winhost::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    winhost::InitializeCriticalSection(&myLock);
}

DeviceResponse::~DeviceResponse() {
    if (myEvent)
        winhost::CloseHandle(myEvent);
    winhost::DeleteCriticalSection(&myLock);
}

void DeviceResponse::Store(const BYTE* anAnswer, DWORD aLength) {
    std::vector<BYTE> copy(anAnswer, anAnswer + aLength);
    winhost::EnterCriticalSection(&myLock);
    myAnswer.swap(copy);
    winhost::LeaveCriticalSection(&myLock);
    if (myEvent)
        winhost::SetEvent(myEvent);
}

bool DeviceResponse::Wait(DWORD aMilliSeconds) {
    return myEvent &&
           winhost::WaitForSingleObject(myEvent, aMilliSeconds) == winhost::WAIT_OBJECT_0;
}

std::vector<BYTE> DeviceResponse::Get() {
    winhost::EnterCriticalSection(&myLock);
    std::vector<BYTE> copy = myAnswer;
    winhost::LeaveCriticalSection(&myLock);
    return copy;
}

} // namespace PmDll::Net::Rida
