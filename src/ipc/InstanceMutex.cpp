#include "ipc/InstanceMutex.h"

#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "ipc/GlobalObjectName.h"
#include "ipc/SharedObjectSecurity.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/sync.h"

namespace Zorvik::Com {

HANDLE InstanceMutex::Create(const std::string& aName, bool& aCreatedNew) {
    Util::LogBlock log("InstanceMutex::Create");
    std::string fullName = GlobalObjectName(aName);
    SharedObjectSecurity security(SharedObjectSecurity::Everyone);
    HANDLE mutex = winhost::CreateMutexA(security.Attributes(), FALSE, fullName.c_str());
    if (!mutex) {
        log.Write_E("Failed to create handle %s", System::File::LastErrorText().c_str());
        aCreatedNew = false;
        return nullptr;
    }
    aCreatedNew = ::GetLastError() != ERROR_ALREADY_EXISTS;
    return mutex;
}

HANDLE InstanceMutex::Open(const std::string& aName) {
    bool createdNew = false;
    return Create(aName, createdNew);
}

bool InstanceMutex::Exists(const std::string& aName) {
    bool createdNew = false;
    HANDLE mutex = Create(aName, createdNew);
    if (!mutex)
        return true;
    winhost::CloseHandle(mutex);
    return !createdNew;
}

} // namespace Zorvik::Com
