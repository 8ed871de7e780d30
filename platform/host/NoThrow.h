// The platform's calls never throw, as the system's own do not: a failed allocation
// inside one becomes the platform's out-of-memory error.
#pragma once

#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <new>

namespace winhost::host {

template <class R, class F> R OrOutOfMemory(R failed, F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failed;
    }
}

} // namespace winhost::host
