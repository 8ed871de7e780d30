#include "monitor/XcvHandleTable.h"

namespace PmDll::Api {

XcvHandleTable& XcvHandleTable::Instance() {
    static XcvHandleTable theTable;
    return theTable;
}

HANDLE XcvHandleTable::Open(const std::string& anObjectName) {
    auto object = std::make_shared<XcvHandle>(anObjectName);
    HANDLE handle = object.get();
    std::lock_guard guard(myLock);
    myHandles[handle] = std::move(object);
    return handle;
}

std::shared_ptr<XcvHandle> XcvHandleTable::Find(HANDLE aHandle) {
    std::lock_guard guard(myLock);
    auto found = myHandles.find(aHandle);
    if (found == myHandles.end() || !found->second->HasMarker())
        return nullptr;
    return found->second;
}

bool XcvHandleTable::Close(HANDLE aHandle) {
    std::shared_ptr<XcvHandle> object;
    {
        std::lock_guard guard(myLock);
        auto found = myHandles.find(aHandle);
        if (found == myHandles.end())
            return false;
        object = std::move(found->second);
        myHandles.erase(found);
    }
    return true; // destroyed here, or by the last call still running on it
}

size_t XcvHandleTable::Count() {
    std::lock_guard guard(myLock);
    return myHandles.size();
}

} // namespace PmDll::Api
