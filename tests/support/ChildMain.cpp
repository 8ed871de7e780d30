// lumo-test-child: a program that tests start as a child process.
//   lumo-test-child exit N        ends with exit code N
//   lumo-test-child report ARGS   writes its current directory and its arguments (one a
//                                 line, argv[0] first) to child-report.txt in the folder
//                                 of the machine it was given (LUMO_MACHINE), ends with 0
//   lumo-test-child hang          waits until it is killed
//   lumo-test-child signal N      ends by signal N
//   lumo-test-child mutex NAME    creates the named mutex of its machine (LUMO_MACHINE);
//                                 ends with 0 when it was new, 1 when it existed, 2 on failure
//   lumo-test-child module FILE STEP...
//                                 takes the steps with the module FILE (a Windows path), one
//                                 after the other, then returns from main with 0 (3 when a
//                                 step fails, after a line on stderr): load (LoadLibraryA),
//                                 pin (GetModuleHandleExA with the pin flag), free
//                                 (FreeLibrary), start (the monitor's PSInitializePrintMonitor
//                                 on its default path), proxy-start (the proxy's
//                                 InitializePrintMonitor, as the spooler starts it), sockets
//                                 (writes "sockets started" or "sockets not started" to stdout),
//                                 exit-from-thread (another thread ends the process with exit(0)
//                                 while this one waits), exit-handlers (writes the file name of
//                                 every module that has registered an exit handler so far, one a
//                                 line), threads (writes "threads N": how many threads the process
//                                 has once all but this one have ended, or after 10 s)
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/monitor.h"
#include "winhost/socket.h"
#include "winhost/sync.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The modules (their handles, as the C++ runtime names them) that registered exit
// handlers: plain storage, as the first registrations come before this program's statics
// are made.
constexpr int kMaxExitHandlers = 4096;
void* theExitHandlerOwners[kMaxExitHandlers];
std::atomic<int> theExitHandlerCount{0};

// The program's own static with a destructor, which the list shows.
std::string theProgramName = "lumo-test-child";

} // namespace

// Every exit handler of the process (static destructors) is registered here first, also
// those of the libraries it uses, and then handed on.
extern "C" int __cxa_atexit(void (*aHandler)(void*), void* anArgument, void* aModule) {
    int n = theExitHandlerCount.fetch_add(1);
    if (n < kMaxExitHandlers)
        theExitHandlerOwners[n] = aModule;
    using Register = int (*)(void (*)(void*), void*, void*);
    static auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    return next(aHandler, anArgument, aModule);
}

namespace {

void WriteExitHandlerOwners() {
    std::set<std::string> owners;
    int n = std::min(theExitHandlerCount.load(), kMaxExitHandlers);
    for (int i = 0; i < n; ++i) {
        Dl_info info{};
        std::string file =
            theExitHandlerOwners[i] && dladdr(theExitHandlerOwners[i], &info) && info.dli_fname
                ? info.dli_fname
                : "?";
        owners.insert(file.substr(file.find_last_of('/') + 1));
    }
    for (const std::string& owner : owners)
        std::printf("%s\n", owner.c_str());
}

int Failed(const std::string& aStep) {
    std::fprintf(stderr, "%s failed: %u\n", aStep.c_str(), static_cast<unsigned>(GetLastError()));
    return 3;
}

int CountThreads() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The threads of this process beyond the baseline, once they have ended (at most 10 s of
// waiting).
int ThreadsBeyond(int aBaseline) {
    int count = CountThreads();
    for (int i = 0; i < 1000 && count > aBaseline; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = CountThreads();
    }
    return count - aBaseline;
}

// Whether the socket library serves this process (started by someone).
bool SocketsStarted() {
    SOCKET s = winhost::OpenSocket(winhost::SocketKind::Datagram);
    if (s == INVALID_SOCKET)
        return winhost::WSAGetLastError() != WSANOTINITIALISED;
    winhost::CloseSocket(s);
    return true;
}

int ModuleSteps(const char* aFile, char** theSteps, int aCount) {
    HMODULE module = nullptr;
    // A thread made and ended first, so that threads the runtime makes at the first one
    // (a sanitizer's) are in the baseline.
    std::thread([] {}).join();
    const int baseline = CountThreads();
    for (int i = 0; i < aCount; ++i) {
        std::string step = theSteps[i];
        if (step == "load") {
            if (!(module = winhost::LoadLibraryA(aFile)))
                return Failed(step);
        } else if (step == "pin") {
            HMODULE pinned = nullptr;
            if (!winhost::GetModuleHandleExA(winhost::GET_MODULE_HANDLE_EX_FLAG_PIN, aFile,
                                             &pinned))
                return Failed(step);
        } else if (step == "free") {
            if (!winhost::FreeLibrary(module))
                return Failed(step);
        } else if (step == "start" || step == "proxy-start") {
            auto start = reinterpret_cast<LPMONITOREX (*)(LPWSTR)>(winhost::GetProcAddress(
                module, step == "start" ? "PSInitializePrintMonitor" : "InitializePrintMonitor"));
            std::u16string path =
                u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
            if (!start || !start(path.data()))
                return Failed(step);
        } else if (step == "sockets") {
            std::printf("sockets %s\n", SocketsStarted() ? "started" : "not started");
        } else if (step == "threads") {
            std::printf("threads %d\n", ThreadsBeyond(baseline));
        } else if (step == "exit-handlers") {
            WriteExitHandlerOwners();
        } else if (step == "exit-from-thread") {
            std::fflush(stdout);
            HANDLE never = winhost::CreateEventA(nullptr, TRUE, FALSE, nullptr);
            std::thread([] { std::exit(0); }).detach();
            winhost::WaitForSingleObject(never, INFINITE);
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "module" && argc > 2)
        return ModuleSteps(argv[2], argv + 3, argc - 3);
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "report") {
        const char* machine = std::getenv("LUMO_MACHINE");
        if (!machine)
            return 99;
        std::ofstream out(std::string(machine) + "/child-report.txt");
        char cwd[4096];
        out << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        for (int i = 0; i < argc; ++i)
            out << argv[i] << "\n";
        return out ? 0 : 98;
    }
    if (mode == "hang") {
        for (;;)
            pause();
    }
    if (mode == "mutex" && argc > 2) {
        HANDLE mutex = winhost::CreateMutexA(nullptr, FALSE, argv[2]);
        if (!mutex)
            return 2;
        return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
    }
    if (mode == "signal" && argc > 2) {
        signal(std::atoi(argv[2]), SIG_DFL);
        raise(std::atoi(argv[2]));
    }
    return 97;
}
