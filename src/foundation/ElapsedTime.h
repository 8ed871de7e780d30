// Tick and calendar-second arithmetic with which every time-out and poll interval of the
// system is measured. All time-outs are milliseconds.
#pragma once

#include "winhost/types.h"

#include <cstdint>

namespace Zorvik::Threads {

// The system tick count in milliseconds (wraps at 2^32).
DWORD NowTicks();

// Milliseconds since start (a tick count read earlier), counted modulo 2^32 across a wrap
// of the tick count.
DWORD ElapsedTicks(DWORD start);

// What is left of a time-out begun at start; never below 0.
DWORD RemainingTicks(DWORD start, DWORD timeout);

// The calendar time in whole seconds.
int64_t NowSeconds();

// Seconds between start and now.
int64_t ElapsedSeconds(int64_t start);

} // namespace Zorvik::Threads
