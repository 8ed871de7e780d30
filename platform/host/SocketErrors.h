// The socket library's error numbers for the host's errno values.
#pragma once

#include "winhost/types.h"

namespace winhost::host {

// The WSA error for an errno value of a socket call.
DWORD SocketErrorFromErrno(int error);

// Sets the thread's last error to the WSA error of errno and returns SOCKET_ERROR.
int FailFromErrno(int error);

// Sets the thread's last error and returns SOCKET_ERROR.
int FailWith(DWORD error);

// Whether the fault point fails this call: then the thread's last error is set, to the
// natural error of the call unless the test armed another.
bool SocketFaulted(const char* point, DWORD natural);

} // namespace winhost::host
