// Child processes for tests that need more than one process of the machine: forked
// copies of the test process that run a body and exit with its result.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumo::test {

// Starts a child that runs body and exits with its result (never returning into the
// test framework). Returns the child's process id.
int StartChild(const std::function<int()>& body);

// Waits for a child: its exit code, or 128 + the signal that ended it.
int WaitChild(int pid);

// Starts a child and waits for it.
inline int RunChild(const std::function<int()>& body) {
    return WaitChild(StartChild(body));
}

// Runs body in a child that has become an ordinary user (BecomeOrdinaryUser): its exit
// code, or 100 when the child could not become one.
inline constexpr int kNoOrdinaryUser = 100;
int RunAsOrdinaryUser(const std::function<int()>& body);

// Ends a child at once (SIGKILL), as a crash or the task manager would.
void KillChild(int pid);

// What WaitChild gives for a process ended by SIGKILL (KillChild, KillSelf).
inline constexpr int kKilledExitCode = 128 + 9;

// In a child: ends this process at once with the code, running no exit handlers and
// closing nothing itself, as a process that simply vanishes.
[[noreturn]] void ExitAtOnce(int code);
// In a child: ends this process by SIGKILL, as a crash would.
[[noreturn]] void KillSelf();
// In a child: sleeps until a signal ends the process (a child that KillChild ends).
[[noreturn]] void WaitToBeKilled();

// Whether this process runs as root, the one user who can drop to an ordinary user.
bool IsRoot();

// In a child: becomes the ordinary user "nobody" (when root), with the test's folders
// opened to it. False when that cannot be done (an administrator who is not root, or a
// system without that user), with the reason on stderr.
bool BecomeOrdinaryUser();

// Why this process cannot make a child that runs as an ordinary user, or nothing when it
// can; a test that needs one skips with the reason.
std::optional<std::string> WhyNoOrdinaryUser();

// A copy of a build output (a program or a module, by host path) that an ordinary user
// can run or load whatever folder the checkout lies in: a private home or a mktemp -d
// folder is closed to other users, so the file and the build's shared libraries beside
// it (which the programs find beside themselves) are copied below the test's temporary
// folder, which BecomeOrdinaryUser opens to the user. Made once per process, by the
// caller's rights: call it before the child drops to the user.
std::string OrdinaryUserCopy(const std::string& path);

} // namespace lumo::test

#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

struct ProgramResult {
    int exitCode = -1; // or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program of the build (found beside the test program) with arguments, feeding
// it input; with asOrdinaryUser the child first becomes "nobody" and runs the program's
// OrdinaryUserCopy.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "", bool asOrdinaryUser = false);

// Variables set for a child, over those of this process.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs any program (a host path) as RunProgram does, with these variables set for it.
ProgramResult RunFile(const std::string& path, const std::vector<std::string>& args,
                      const Environment& environment = {}, const std::string& input = "",
                      bool asOrdinaryUser = false);

} // namespace lumo::test
