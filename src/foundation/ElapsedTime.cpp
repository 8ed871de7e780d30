#include "foundation/ElapsedTime.h"

#include "winhost/clock.h"

namespace Zorvik::Threads {

DWORD NowTicks() { return winhost::GetTickCount(); }

DWORD ElapsedTicks(DWORD start) {
    // Modulo 2^32, so that a wait that spans the wrap of the tick count (every 49.7 days)
    // still ends. Every start is a tick count read earlier: one that seems to lie ahead was
    // read before a wrap, and a start of 0 (never) on a count past half its range is long
    // ago, not just now.
    return NowTicks() - start;
}

DWORD RemainingTicks(DWORD start, DWORD timeout) {
    DWORD elapsed = ElapsedTicks(start);
    return elapsed < timeout ? timeout - elapsed : 0;
}

int64_t NowSeconds() { return winhost::GetCalendarSeconds(); }

int64_t ElapsedSeconds(int64_t start) { return NowSeconds() - start; }

} // namespace Zorvik::Threads
