#include "winhost/lasterror.h"

namespace {
thread_local DWORD theLastError = 0;
}

extern "C" {

__attribute__((visibility("default"))) DWORD GetLastError() { return theLastError; }

__attribute__((visibility("default"))) void SetLastError(DWORD error) { theLastError = error; }
}
