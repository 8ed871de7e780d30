// A failed COM call put into words, as the system's error report gives them: the system's
// message for the status and the description that the failing object left.
#pragma once

#include "winhost/types.h"

#include <string>

namespace Zorvik::Com {

class ComError {
public:
    // Takes the error information that the failed call left on this thread, if any.
    explicit ComError(HRESULT status);
    virtual ~ComError() = default;

    HRESULT Error() const { return myStatus; }
    // The code of a dispatch error (statuses 0x80040200 to 0x8004FFFF), else 0.
    int WCode() const;
    // The system's message for the status without its line break; without one,
    // "IDispatch error #%d" for a dispatch error, else "Unknown error 0x%0lX".
    std::string ErrorMessage() const;
    // The description as 8-bit text; empty when the failure left none.
    const std::string& Description() const { return myDescription; }

private:
    HRESULT myStatus;
    std::string myDescription;
};

} // namespace Zorvik::Com
