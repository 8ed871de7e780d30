// The machine's clock. Every tick count, calendar time, timed wait and sleep of the
// system goes through here, so that a machine can run faster than real time: the
// machine's time scale multiplies how fast its time passes, in every process.
#pragma once

#include "winhost/types.h"

namespace winhost {

// Milliseconds since the host started, on the machine's time scale; wraps at 2^32.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Calendar time in whole seconds since 1970 (UTC), on the machine's time scale.
LONGLONG GetCalendarSeconds();

// Calendar time with milliseconds, in UTC and in the local time zone.
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);

// A calendar second value broken down into local time.
void LocalTimeFromSeconds(LONGLONG seconds, SYSTEMTIME* time);

// Sleeps the given machine milliseconds.
void Sleep(DWORD milliseconds);

// The time scale of the machine (1 = real time).
double GetTimeScale();

} // namespace winhost
