// The machine-wide debugger output channel.
//
// $M/run/dbgview.shm holds a watcher count and a generation number that every process
// maps once. While the count is 0 a text costs one atomic read. Each watcher binds a
// datagram socket under a name nobody can guess in $M/run/dbgview/; when the generation
// changes, senders scan that folder again. A watcher that died without deregistering
// leaves a socket nobody reads: the next watcher to start removes such sockets and
// recounts.
//
// Every user of the machine may watch, so the folder is open to all: a sender reaches
// only the sockets themselves found there (never what a link there points to), each
// through its own descriptor, so that an entry swapped after the look is not followed
// either.

#include "host/Clock.h"
#include "host/ForkSafeOnce.h"
#include "host/SharedFiles.h"
#include "winhost/debug.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace winhost {
namespace {

struct SharedState {
    std::atomic<uint32_t> watchers;
    std::atomic<uint32_t> generation;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr size_t kMaxDatagram = 4 + 4096;

std::string ShmPath() {
    return hosted::RunFolder() + "/dbgview.shm";
}
std::string WatcherFolder() {
    return hosted::RunFolder() + "/dbgview";
}

SharedState* MapState() {
    (void)hosted::Config(); // creates the machine on first use
    // Every user of the machine may watch and write.
    int fd = -1;
    std::string problem;
    if (host::OpenOrMake(ShmPath(), O_RDWR, host::kEveryonesFile, &fd, &problem) != 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(SharedState)))
        (void)!ftruncate(fd, sizeof(SharedState));
    void* p = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<SharedState*>(p);
}

// The mapping of this process, made at the first text.
host::ForkSafeOnce<SharedState*>& theState = *new host::ForkSafeOnce<SharedState*>; // for good
SharedState* State() {
    return theState.Get(MapState);
}

// A watcher's socket as this process reaches it: through a descriptor of the socket
// file itself, named by its /proc path.
struct Watcher {
    int entry = -1;
    sockaddr_un address{};
};

struct Senders {
    ForkSafeMutex lock;
    uint32_t generation = ~0u;
    std::vector<Watcher> watchers;
    int fd = -1;
};

Senders& TheSenders() {
    static Senders* s = new Senders; // lives for the process
    return *s;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheSenders(), true); // see winhost/forksafe.h

std::vector<std::string> ListWatchers() {
    std::vector<std::string> out;
    std::string folder = WatcherFolder();
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0)
                out.push_back(folder + "/" + name);
        }
        closedir(d);
    }
    return out;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    if (path.size() >= sizeof addr->sun_path)
        return false;
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The socket at a path of the watchers' folder, or none for anything else there.
bool ReachWatcher(const std::string& path, Watcher* watcher) {
    int entry = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (entry < 0 || fstat(entry, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        !FillAddress("/proc/self/fd/" + std::to_string(entry), &watcher->address)) {
        if (entry >= 0)
            close(entry);
        return false;
    }
    watcher->entry = entry;
    return true;
}

// The watchers of a folder that nobody but its users can change, else none.
std::vector<Watcher> ReachWatchers() {
    std::vector<Watcher> watchers;
    if (!host::DistrustFolder(WatcherFolder(), host::FolderKind::Shared).empty())
        return watchers;
    for (const std::string& path : ListWatchers())
        if (Watcher w; ReachWatcher(path, &w))
            watchers.push_back(w);
    return watchers;
}

void SendToWatchers(SharedState* state, const char* text) {
    Senders& s = TheSenders();
    std::lock_guard guard(s.lock);
    uint32_t gen = state->generation.load();
    if (gen != s.generation) {
        for (const Watcher& w : s.watchers)
            close(w.entry);
        s.watchers = ReachWatchers();
        s.generation = gen;
    }
    if (s.fd < 0)
        s.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.fd < 0)
        return;
    char datagram[kMaxDatagram];
    uint32_t pid = static_cast<uint32_t>(getpid());
    for (int i = 0; i < 4; ++i)
        datagram[i] = static_cast<char>((pid >> (8 * i)) & 0xFF);
    size_t n = std::min(std::strlen(text), kMaxDatagram - 4);
    std::memcpy(datagram + 4, text, n);
    for (const Watcher& w : s.watchers)
        (void)sendto(s.fd, datagram, 4 + n, MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&w.address), sizeof w.address);
}

host::ForkSafeOnce<bool>& theMirror = *new host::ForkSafeOnce<bool>; // for good
bool MirrorToStderr() {
    return theMirror.Get([] {
        const char* env = std::getenv("LUMO_DEBUG_STDERR");
        if (env && *env)
            return std::strcmp(env, "0") != 0;
        return hosted::Config().debugToStderr;
    });
}

std::atomic<hosted::DebugOutputHook> theHook{nullptr};
std::atomic<void*> theHookContext{nullptr};

} // namespace

void OutputDebugStringA(LPCSTR text) {
    if (!text)
        return;
    if (hosted::DebugOutputHook hook = theHook.load())
        hook(text, theHookContext.load());
    if (MirrorToStderr())
        std::fputs(text, stderr);
    SharedState* state = State();
    if (state && state->watchers.load(std::memory_order_relaxed) != 0)
        SendToWatchers(state, text);
}

} // namespace winhost

namespace winhost::hosted {

void SetDebugOutputHook(DebugOutputHook hook, void* context) {
    theHookContext.store(context);
    theHook.store(hook);
}

namespace {

// Counts the live watcher sockets again, removing those whose owner is gone (and what
// else was put there, as far as this user may).
void Recount(SharedState* state) {
    uint32_t live = 0;
    for (const std::string& path : ListWatchers()) {
        Watcher w;
        bool alive = false;
        if (ReachWatcher(path, &w)) {
            int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            alive = probe >= 0 &&
                    connect(probe, reinterpret_cast<sockaddr*>(&w.address), sizeof w.address) == 0;
            if (probe >= 0)
                close(probe);
            close(w.entry);
        }
        if (alive)
            ++live;
        else
            unlink(path.c_str());
    }
    state->watchers.store(live);
    state->generation.fetch_add(1);
}

// Watchers register and deregister one at a time, machine-wide. The lock is every
// user's, so any of them could hold it for ever: a watcher waits a while for it, then
// goes on without it (at worst the count is wrong until the next watcher recounts).
struct WatcherLock {
    static constexpr DWORD kLongestWait = 2000; // machine milliseconds
    int fd = -1;
    WatcherLock() {
        std::string problem;
        if (host::OpenOrMake(RunFolder() + "/dbgview.lock", O_RDONLY, host::kEveryonesFile, &fd,
                             &problem) != 0)
            return;
        host::Deadline deadline(kLongestWait);
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (deadline.Passed()) {
                close(fd);
                fd = -1;
                return;
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(10), deadline.Left()));
        }
    }
    ~WatcherLock() {
        if (fd >= 0)
            close(fd);
    }
    WatcherLock(const WatcherLock&) = delete;
    WatcherLock& operator=(const WatcherLock&) = delete;
};

} // namespace

int OpenDebugWatcher(std::string* path, std::string* error) {
    SharedState* state = State();
    if (!state) {
        *error = "cannot map " + ShmPath() + ": " + std::strerror(errno);
        return -1;
    }
    std::string folder = WatcherFolder();
    std::string problem;
    if (int e =
            host::MakeFolder(folder, host::FolderKind::Shared, Config().administrators, &problem);
        e != 0) {
        *error = "cannot use " + folder + ": " + (e == EPERM ? problem : std::strerror(e));
        return -1;
    }
    WatcherLock lock;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return -1;
    }
    // A name nobody could have taken first.
    int bound = -1;
    for (int attempt = 0; attempt < 8 && bound != 0; ++attempt) {
        *path =
            folder + "/" + std::to_string(getpid()) + "-" + host::UnguessableLetters() + ".sock";
        sockaddr_un addr{};
        if (!FillAddress(*path, &addr)) {
            errno = ENAMETOOLONG;
            break;
        }
        bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (bound != 0 && errno != EADDRINUSE)
            break;
    }
    if (bound != 0) {
        *error = "cannot bind " + *path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    chmod(path->c_str(), 0666); // the entry is this user's, in a folder where it stays so
    int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    Recount(state);
    return fd;
}

void CloseDebugWatcher(int descriptor, const std::string& path) {
    if (descriptor >= 0)
        close(descriptor);
    unlink(path.c_str());
    if (SharedState* state = State()) {
        WatcherLock lock;
        Recount(state);
    }
}

} // namespace winhost::hosted
