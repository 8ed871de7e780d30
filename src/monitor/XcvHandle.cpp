#include "monitor/XcvHandle.h"

namespace PmDll::Api {

XcvHandle::XcvHandle(const std::string& anObjectName)
    : myDispatch(XcvDispatch::Make()), myObjectName(anObjectName) {}

} // namespace PmDll::Api
