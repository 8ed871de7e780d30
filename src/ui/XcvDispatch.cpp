#include "ui/XcvDispatch.h"

#include "foundation/LogBlock.h"
#include "winhost/errors.h"

#include <atomic>

namespace PmDll::Api {
namespace {

using Zorvik::Util::LogBlock;

// The calls of this build: none yet. Every name is unknown and answered as a table of
// named calls answers an unknown name, without touching the caller's buffers.
class BuiltInXcvDispatch : public XcvDispatch {
public:
    DWORD CallFunction(const std::string& aName, const BYTE*, DWORD, BYTE*, DWORD,
                       DWORD&) override {
        LogBlock log("RpcMgr::CallFunction");
        log.Write_E("Not a valid function '%s'", aName.c_str());
        return ERROR_INVALID_PARAMETER;
    }
};

std::unique_ptr<XcvDispatch> MakeBuiltIn() {
    return std::make_unique<BuiltInXcvDispatch>();
}

std::atomic<XcvDispatch::Factory> theFactory{nullptr};

} // namespace

std::unique_ptr<XcvDispatch> XcvDispatch::Make() {
    Factory factory = theFactory.load(std::memory_order_acquire);
    return factory ? factory() : MakeBuiltIn();
}

void XcvDispatch::SetFactory(Factory aFactory) {
    theFactory.store(aFactory, std::memory_order_release);
}

} // namespace PmDll::Api
