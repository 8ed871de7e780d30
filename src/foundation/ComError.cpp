#include "foundation/ComError.h"

#include "foundation/ComPtr.h"
#include "winhost/com.h"
#include "winhost/errors.h"
#include "winhost/text.h"

#include <cstdio>

namespace Zorvik::Com {

ComError::ComError(HRESULT status) : myStatus(status) {
    ComPtr<IErrorInfo> info;
    if (winhost::GetErrorInfo(0, info.Out()) != S_OK || !info)
        return;
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description)
        myDescription = winhost::WideToAnsi(
            std::u16string_view(description, winhost::SysStringLen(description)));
    winhost::SysFreeString(description);
}

int ComError::WCode() const {
    DWORD status = static_cast<DWORD>(myStatus);
    return status >= 0x80040200u && status <= 0x8004FFFFu ? static_cast<int>(status - 0x80040200u)
                                                          : 0;
}

std::string ComError::ErrorMessage() const {
    std::string message(winhost::SystemMessage(static_cast<DWORD>(myStatus)));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    if (!message.empty())
        return message;
    char text[64];
    if (int code = WCode(); code != 0)
        std::snprintf(text, sizeof text, "IDispatch error #%d", code);
    else
        std::snprintf(text, sizeof text, "Unknown error 0x%0lX",
                      static_cast<unsigned long>(static_cast<DWORD>(myStatus)));
    return text;
}

} // namespace Zorvik::Com
