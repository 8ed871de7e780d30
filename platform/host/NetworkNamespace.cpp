// Which network namespace this process runs in: the computer's own, where the machine's
// network policy applies, or a private one made for tests and simulations.

#include "winhost/forksafe.h"
#include "winhost/hosted.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace winhost::hosted {
namespace {

// Since Linux 6.18 the computer's own network namespace has this fixed inode number;
// before, it was numbered like any other.
constexpr ino_t kInitialNetInode = 0xEFFFFFF9u;

// What the test keeps is never destroyed, so that a thread still running at exit (an
// abandoned name lookup) finds it.
struct Probe {
    ForkSafeMutex lock;
    std::string own, computer; // empty: the real test
    // The real test's answer, found once: a process does not change its namespace.
    bool realKnown = false;
    bool realAnswer = true;
    std::string realReason;
};
Probe& TheProbe() {
    static Probe* probe = new Probe;
    return *probe;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheProbe(), true); // see winhost/forksafe.h

bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NamespaceOf(const std::string& process, struct stat* out) {
    return stat(("/proc/" + process + "/ns/net").c_str(), out) == 0;
}

bool KernelFixesInitialInode() {
    utsname u{};
    int major = 0, minor = 0;
    if (uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 6 || (major == 6 && minor >= 18);
}

pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')'); // the command name may hold blanks and parentheses
    int ppid = 0;
    char state = 0;
    if (close == std::string::npos ||
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
        return 0;
    return ppid;
}

bool Say(std::string* reason, const char* text, bool result) {
    if (reason)
        *reason = text;
    return result;
}

bool ProbeFiles(const std::string& own, const std::string& computer, std::string* reason) {
    struct stat a {
    }, b{};
    if (stat(own.c_str(), &a) != 0 || stat(computer.c_str(), &b) != 0)
        return Say(reason, "the probe files cannot be read", true);
    return Same(a, b) ? Say(reason, "the probe files are the same file", true)
                      : Say(reason, "the probe files differ", false);
}

bool RealTest(std::string* reason) {
    struct stat mine {};
    if (!NamespaceOf("self", &mine))
        return Say(reason, "/proc/self/ns/net cannot be read", true);
    struct stat init {};
    if (NamespaceOf("1", &init))
        return Same(mine, init) ? Say(reason, "the network namespace of process 1", true)
                                : Say(reason, "another network namespace than process 1's", false);
    // Process 1 may be beyond reach even for root (it can hold capabilities that we lack).
    // Then the fixed number of the initial namespace tells, where the kernel has one.
    if (KernelFixesInitialInode())
        return mine.st_ino == kInitialNetInode
                   ? Say(reason, "the initial network namespace (by its number)", true)
                   : Say(reason, "not the initial network namespace (by its number)", false);
    // Else an ancestor that we can see in another namespace shows that ours was made
    // below it.
    pid_t pid = getppid();
    for (int depth = 0; depth < 64 && pid > 1; ++depth, pid = ParentOf(pid)) {
        struct stat theirs {};
        if (NamespaceOf(std::to_string(pid), &theirs) && !Same(mine, theirs))
            return Say(reason, "another network namespace than an ancestor's", false);
    }
    return Say(reason, "cannot tell (process 1's namespace cannot be read)", true);
}

} // namespace

bool InComputersNetworkNamespace(std::string* reason) {
    Probe& p = TheProbe();
    std::lock_guard guard(p.lock);
    if (!p.own.empty() || !p.computer.empty())
        return ProbeFiles(p.own, p.computer, reason);
    if (!p.realKnown) {
        p.realAnswer = RealTest(&p.realReason);
        p.realKnown = true;
    }
    if (reason)
        *reason = p.realReason;
    return p.realAnswer;
}

void SetNetworkNamespaceProbe(const std::string& ownPath, const std::string& computerPath) {
    Probe& p = TheProbe();
    std::lock_guard guard(p.lock);
    p.own = ownPath;
    p.computer = computerPath;
}

} // namespace winhost::hosted
