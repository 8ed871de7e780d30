#include "foundation/ElapsedTime.h"

#include "winhost/clock.h"

namespace Zorvik::Threads {

DWORD NowTicks() { return winhost::GetTickCount(); }

DWORD ElapsedTicks(DWORD start) {
    // Modulo 2^32, so that a wait that spans the wrap of the tick count (every 49.7 days)
    // still ends. What would be more than half the range is a start that lies ahead.
    DWORD elapsed = NowTicks() - start;
    return elapsed <= kLongestElapsed ? elapsed : 0;
}

DWORD RemainingTicks(DWORD start, DWORD timeout) {
    DWORD elapsed = ElapsedTicks(start);
    return elapsed < timeout ? timeout - elapsed : 0;
}

int64_t NowSeconds() { return winhost::GetCalendarSeconds(); }

int64_t ElapsedSeconds(int64_t start) { return NowSeconds() - start; }

} // namespace Zorvik::Threads
