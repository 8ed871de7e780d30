#include "host/Clock.h"

#include "winhost/clock.h"
#include "winhost/hosted.h"

#include <time.h>

#include <cmath>

namespace winhost {
namespace {

double Scale() { return hosted::Config().timeScale; }

long double RealMilliseconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long double>(ts.tv_sec) * 1000.0L + ts.tv_nsec / 1.0e6L;
}

// Calendar milliseconds on the machine's scale: time runs faster from the anchor on.
long double MachineCalendarMilliseconds() {
    long double real = RealMilliseconds(CLOCK_REALTIME);
    long double anchor = static_cast<long double>(hosted::Config().timeAnchor) * 1000.0L;
    double scale = Scale();
    if (scale == 1.0 || anchor <= 0)
        return real;
    return anchor + (real - anchor) * scale;
}

void Breakdown(long double ms, bool local, SYSTEMTIME* out) {
    time_t secs = static_cast<time_t>(std::floor(ms / 1000.0L));
    tm parts{};
    if (local)
        localtime_r(&secs, &parts);
    else
        gmtime_r(&secs, &parts);
    long double rest = ms - static_cast<long double>(secs) * 1000.0L;
    *out = host::SystemTimeOf(
        parts, static_cast<WORD>(std::min<long double>(999, std::max<long double>(0, rest))));
}

// The tick count of a machine of this scale before its offset.
ULONGLONG ScaledTicks(double scale) {
    return static_cast<ULONGLONG>(RealMilliseconds(CLOCK_MONOTONIC) * scale);
}

} // namespace

ULONGLONG GetTickCount64() {
    return ScaledTicks(Scale()) + hosted::Config().tickOffset;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

LONGLONG GetCalendarSeconds() {
    return static_cast<LONGLONG>(std::floor(MachineCalendarMilliseconds() / 1000.0L));
}

void GetSystemTime(SYSTEMTIME* time) { Breakdown(MachineCalendarMilliseconds(), false, time); }

void GetLocalTime(SYSTEMTIME* time) { Breakdown(MachineCalendarMilliseconds(), true, time); }

void LocalTimeFromSeconds(LONGLONG seconds, SYSTEMTIME* time) {
    Breakdown(static_cast<long double>(seconds) * 1000.0L, true, time);
}

void Sleep(DWORD milliseconds) {
    std::chrono::nanoseconds d = host::RealDuration(milliseconds);
    if (milliseconds == INFINITE)
        d = std::chrono::hours(24 * 365);
    timespec ts{static_cast<time_t>(d.count() / 1000000000), static_cast<long>(d.count() % 1000000000)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

double GetTimeScale() { return Scale(); }

namespace hosted {

ULONGLONG TickOffsetReaching(DWORD tickCount, double timeScale) {
    // Below 2^32, so the 64-bit count moves on by less than one wrap.
    return static_cast<DWORD>(tickCount - static_cast<DWORD>(ScaledTicks(timeScale)));
}

} // namespace hosted

} // namespace winhost

namespace winhost::host {

SYSTEMTIME SystemTimeOf(const tm& parts, WORD milliseconds) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(parts.tm_year + 1900);
    time.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    time.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    time.wDay = static_cast<WORD>(parts.tm_mday);
    time.wHour = static_cast<WORD>(parts.tm_hour);
    time.wMinute = static_cast<WORD>(parts.tm_min);
    time.wSecond = static_cast<WORD>(parts.tm_sec);
    time.wMilliseconds = milliseconds;
    return time;
}

std::chrono::nanoseconds RealDuration(DWORD ms) {
    return std::chrono::nanoseconds(static_cast<long long>(ms * 1.0e6 / Scale()));
}

Deadline::Deadline(DWORD ms) {
    if (ms != INFINITE)
        myEnd = std::chrono::steady_clock::now() + RealDuration(ms);
}

bool Deadline::Passed() const { return myEnd && std::chrono::steady_clock::now() >= *myEnd; }

std::chrono::nanoseconds Deadline::Left() const {
    if (!myEnd)
        return std::chrono::nanoseconds::max();
    auto left = *myEnd - std::chrono::steady_clock::now();
    return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                            : std::chrono::nanoseconds(0);
}

int Deadline::PollMilliseconds() const {
    if (!myEnd)
        return -1;
    auto ns = Left().count();
    return static_cast<int>((ns + 999999) / 1000000);
}

} // namespace winhost::host
