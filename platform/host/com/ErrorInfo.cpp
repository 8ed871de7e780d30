// Per-thread error information: what the last failed call of a hosted object left.

#include "host/com/ErrorInfo.h"

#include "host/com/ComObject.h"
#include "winhost/com.h"
#include "winhost/text.h"

#include <string>

namespace winhost::host {
namespace {

class ErrorInfo : public ComObject<IErrorInfo, IID_IErrorInfo> {
public:
    explicit ErrorInfo(std::u16string description) : myDescription(std::move(description)) {}

    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
        if (!description)
            return E_POINTER;
        *description = SysAllocString(myDescription.c_str());
        return *description ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::u16string myDescription;
};

// The reference of the thread's information, released by the next set, clear or take,
// or when the thread ends (this library is never unloaded, so the thread's destructor
// always finds its code).
struct ThreadInfo {
    IErrorInfo* info = nullptr;
    ~ThreadInfo() {
        if (info)
            info->Release();
    }
};
thread_local ThreadInfo theInfo;

void Replace(IErrorInfo* info) {
    IErrorInfo* old = theInfo.info;
    theInfo.info = info;
    if (old)
        old->Release();
}

} // namespace

void SetErrorDescription(std::string_view description) {
    IErrorInfo* info = nullptr;
    try {
        if (FAILED(MakeObject<ErrorInfo>(IID_IErrorInfo, reinterpret_cast<void**>(&info),
                                         AnsiToWide(description))))
            info = nullptr;
    } catch (const std::bad_alloc&) {
        info = nullptr;
    }
    Replace(info);
}

void ClearErrorInfo() {
    Replace(nullptr);
}

} // namespace winhost::host

namespace winhost {

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (reserved)
        return E_INVALIDARG;
    if (!info)
        return E_POINTER;
    *info = host::theInfo.info; // the caller takes over the reference
    host::theInfo.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

} // namespace winhost
