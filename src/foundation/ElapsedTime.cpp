#include "foundation/ElapsedTime.h"

#include "winhost/clock.h"

namespace Zorvik::Threads {

DWORD NowTicks() { return winhost::GetTickCount(); }

DWORD ElapsedTicks(DWORD start) {
    DWORD now = NowTicks();
    return now > start ? now - start : 0;
}

DWORD RemainingTicks(DWORD start, DWORD timeout) {
    DWORD elapsed = ElapsedTicks(start);
    return elapsed < timeout ? timeout - elapsed : 0;
}

int64_t NowSeconds() { return winhost::GetCalendarSeconds(); }

int64_t ElapsedSeconds(int64_t start) { return NowSeconds() - start; }

} // namespace Zorvik::Threads
