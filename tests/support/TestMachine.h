// A fresh hosted machine for each test process.
#pragma once

#include "winhost/hosted.h"

#include <string>

namespace lumo::test {

// The machine folder of this test process (made by the test main before any test runs).
const std::string& MachineFolder();

// A new empty folder below the test's temporary folder.
std::string MakeTempFolder(const std::string& name);

// Rewrites machine.conf of the test machine. Only before the machine is first used in
// this process; child processes started afterwards read the new settings.
void ConfigureMachine(const winhost::hosted::MachineConfig& config);

// A machine of the default settings whose clocks (those of the test process and of every
// process it starts) run this much faster than real time. Only before first use, as
// ConfigureMachine.
void UseTimeScale(double scale);

// A machine of this time scale whose 32-bit tick count wraps this many machine
// milliseconds from now. Only before first use, as ConfigureMachine.
void UseTickCountWrappingIn(double scale, DWORD machineMilliseconds);
// Sleeps until the tick count is at most this many machine milliseconds before its wrap
// (at once when it is already; bounded: false when the wrap is further off than that).
bool SleepUntilTicksBeforeWrap(DWORD machineMilliseconds);

// Replaces the machine's hosts file (drivers\\etc\\hosts) with these lines.
void WriteHostsFile(const std::string& lines);

// The host's time zone for this process, as TZ names it ("LUM-3"): the machine's local
// times follow it.
void UseTimeZone(const std::string& zone);

} // namespace lumo::test
