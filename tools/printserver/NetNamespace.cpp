#include "NetNamespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace lumo::printserver {
namespace {

// Since Linux 6.18 the initial network namespace has this fixed inode number; before,
// it was numbered like any other.
constexpr ino_t kInitialNetInode = 0xEFFFFFF9u;

bool NamespaceOf(const std::string& pid, struct stat* out) {
    return stat(("/proc/" + pid + "/ns/net").c_str(), out) == 0;
}

bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

} // namespace

bool InPrivateNetwork(std::string* reason) {
    struct stat mine {};
    if (!NamespaceOf("self", &mine)) {
        *reason = std::string("cannot read /proc/self/ns/net: ") + std::strerror(errno);
        return false;
    }
    // The plain test: the namespace of process 1.
    struct stat init {};
    if (NamespaceOf("1", &init)) {
        if (Same(mine, init)) {
            *reason = "this is the computer's own network namespace";
            return false;
        }
        return true;
    }
    // Process 1 may be beyond reach even for root (it can hold capabilities that we
    // lack). Then the fixed number of the initial namespace tells, where the kernel has it.
    if (KernelFixesInitialInode()) {
        if (mine.st_ino == kInitialNetInode) {
            *reason = "this is the computer's own network namespace";
            return false;
        }
        return true;
    }
    // Otherwise: an ancestor that we can see in another namespace shows that ours was
    // made below it.
    pid_t pid = getppid();
    for (int depth = 0; depth < 64 && pid > 1; ++depth, pid = ParentOf(pid)) {
        struct stat theirs {};
        if (NamespaceOf(std::to_string(pid), &theirs) && !Same(mine, theirs))
            return true;
    }
    *reason = "cannot tell this network namespace from the computer's own "
              "(/proc/1/ns/net cannot be read)";
    return false;
}

} // namespace lumo::printserver
