// The machine-wide debugger output channel.
//
// $M/run/dbgview.shm holds a watcher count and a generation number that every process
// maps once. While the count is 0 a text costs one atomic read. Each watcher binds a
// datagram socket in $M/run/dbgview/; when the generation changes, senders scan that
// folder again. A watcher that died without deregistering leaves a socket nobody reads:
// the next watcher to start removes such sockets and recounts.

#include "host/ForkSafeOnce.h"
#include "winhost/debug.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"

#include <atomic>
#include <cerrno>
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
    std::string path = ShmPath();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0666); // every user of the machine may watch and write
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

struct Senders {
    ForkSafeMutex lock;
    uint32_t generation = ~0u;
    std::vector<std::string> sockets;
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

void SendToWatchers(SharedState* state, const char* text) {
    Senders& s = TheSenders();
    std::lock_guard guard(s.lock);
    uint32_t gen = state->generation.load();
    if (gen != s.generation) {
        s.sockets = ListWatchers();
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
    for (const std::string& path : s.sockets) {
        sockaddr_un addr{};
        if (FillAddress(path, &addr))
            (void)sendto(s.fd, datagram, 4 + n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                         sizeof addr);
    }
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

// Counts the live watcher sockets again, removing those whose owner is gone.
void Recount(SharedState* state) {
    uint32_t live = 0;
    for (const std::string& path : ListWatchers()) {
        int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        bool alive = probe >= 0 && FillAddress(path, &addr) &&
                     connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            close(probe);
        if (alive)
            ++live;
        else
            unlink(path.c_str());
    }
    state->watchers.store(live);
    state->generation.fetch_add(1);
}

// Watchers register and deregister one at a time, machine-wide.
struct WatcherLock {
    int fd;
    WatcherLock()
        : fd(open((RunFolder() + "/dbgview.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd >= 0)
            flock(fd, LOCK_EX);
    }
    ~WatcherLock() {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

int OpenDebugWatcher(std::string* path, std::string* error) {
    SharedState* state = State();
    if (!state) {
        *error = "cannot map " + ShmPath() + ": " + std::strerror(errno);
        return -1;
    }
    std::string folder = WatcherFolder();
    if (mkdir(folder.c_str(), 01777) != 0 && errno != EEXIST) {
        *error = "cannot create " + folder + ": " + std::strerror(errno);
        return -1;
    }
    chmod(folder.c_str(), 01777);
    WatcherLock lock;
    *path = folder + "/" + std::to_string(getpid()) + ".sock";
    unlink(path->c_str());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    if (fd < 0 || !FillAddress(*path, &addr) ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = "cannot bind " + *path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    chmod(path->c_str(), 0666);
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
