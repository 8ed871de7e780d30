// The failure that the registry key classes throw: the platform's error number of the
// registry function that failed, ERROR_INVALID_DATATYPE for a value of the wrong type,
// or ERROR_INSUFFICIENT_BUFFER for a caller's buffer that is too small.
#pragma once

#include "winhost/types.h"

namespace Zorvik::System {

class RegKeyException {
public:
    explicit RegKeyException(DWORD error);
    virtual ~RegKeyException();

    DWORD GetError() const { return myError; }

private:
    DWORD myError;
};

} // namespace Zorvik::System
