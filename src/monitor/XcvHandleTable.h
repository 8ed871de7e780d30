// The Xcv handle objects this monitor has given out and not yet taken back. A handle comes
// back from the spooler as a bare pointer: it is looked up here before anything of it is
// read, so that a foreign or stale pointer is never followed.
#pragma once

#include "monitor/XcvHandle.h"
#include "winhost/types.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace PmDll::Api {

class XcvHandleTable {
public:
    // The module's table.
    static XcvHandleTable& Instance();

    // A new handle object; its handle is its address.
    HANDLE Open(const std::string& anObjectName);
    // The live object of the handle, or none. A call holds it while it runs, also when
    // the handle is closed meanwhile.
    std::shared_ptr<XcvHandle> Find(HANDLE aHandle);
    // Takes the handle back; false for one that is not live.
    bool Close(HANDLE aHandle);
    size_t Count();

private:
    std::mutex myLock;
    std::map<HANDLE, std::shared_ptr<XcvHandle>> myHandles;
};

} // namespace PmDll::Api
