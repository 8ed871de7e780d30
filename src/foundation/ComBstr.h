// An owned BSTR text.
#pragma once

#include "winhost/com.h"

namespace Zorvik::Com {

class ComBstr {
public:
    // A copy of the text; null when the text is null or memory runs out.
    explicit ComBstr(const WCHAR* text) : myText(winhost::SysAllocString(text)) {}
    ~ComBstr() { winhost::SysFreeString(myText); }
    ComBstr(const ComBstr&) = delete;
    ComBstr& operator=(const ComBstr&) = delete;

    BSTR Get() const { return myText; }
    // Characters; 0 for a null text.
    UINT Length() const { return winhost::SysStringLen(myText); }

private:
    BSTR myText;
};

} // namespace Zorvik::Com
