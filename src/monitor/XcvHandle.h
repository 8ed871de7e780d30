// The object behind an Xcv handle that the monitor gives the spooler: the marker that
// tells a monitor-side handle object, and the dispatch that runs the handle's calls.
#pragma once

#include "ui/XcvDispatch.h"
#include "winhost/types.h"

#include <memory>
#include <string>

namespace PmDll::Api {

class XcvHandle {
public:
    explicit XcvHandle(const std::string& anObjectName);
    virtual ~XcvHandle() = default;
    XcvHandle(const XcvHandle&) = delete;
    XcvHandle& operator=(const XcvHandle&) = delete;

    bool HasMarker() const { return myMarker == kMarker; }
    XcvDispatch& GetDispatch() { return *myDispatch; }
    const std::string& GetObjectName() const { return myObjectName; }

    static constexpr DWORD kMarker = 0x6801;

private:
    DWORD myMarker = kMarker;
    std::unique_ptr<XcvDispatch> myDispatch;
    std::string myObjectName;
};

} // namespace PmDll::Api
