// The per-thread last-error value. Exported with C linkage from libwinhost.so, as the
// platform's own library does, so that a module and the program that loaded it read and
// write the same value.
#pragma once

#include "winhost/types.h"

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD error);
}
