// File operations scheduled for the machine's next restart, as the platform records them.
#pragma once

#include "winhost/types.h"

namespace winhost::host {

// The delayed part of MoveFileExA: records the move of existingPath to newPath (a null
// newPath: its deletion) for the next restart.
BOOL ScheduleAtRestart(LPCSTR existingPath, LPCSTR newPath, DWORD flags);

} // namespace winhost::host
