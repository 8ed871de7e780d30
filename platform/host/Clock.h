// Conversion between the machine's time and real time, for every timed wait, and from
// the host's calendar to the platform's.
#pragma once

#include "winhost/types.h"

#include <chrono>
#include <ctime>
#include <optional>

namespace winhost::host {

// The platform's calendar record of a broken-down host time.
SYSTEMTIME SystemTimeOf(const tm& parts, WORD milliseconds);

// Real time that the given machine milliseconds take on this machine's time scale.
std::chrono::nanoseconds RealDuration(DWORD machineMilliseconds);

// A deadline for a wait of machine milliseconds; INFINITE gives none.
class Deadline {
public:
    explicit Deadline(DWORD machineMilliseconds);
    bool Infinite() const { return !myEnd; }
    bool Passed() const;
    // Real time left, at least zero; meaningless when infinite.
    std::chrono::nanoseconds Left() const;
    // The absolute end on the monotonic clock (for futex and poll waits).
    std::chrono::steady_clock::time_point End() const { return *myEnd; }
    // Milliseconds left for poll(): -1 when infinite, rounded up otherwise.
    int PollMilliseconds() const;

private:
    std::optional<std::chrono::steady_clock::time_point> myEnd;
};

} // namespace winhost::host
