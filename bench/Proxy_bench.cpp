// What the proxy costs the spooler's calls, through a counting build of the module
// (LUMOCNT1.DLL: every port prints to a transport that only sums the bytes), against the
// same calls on the working monitor's own table (PSInitializePrintMonitor), the anchor:
// OpenPort/ClosePort pairs and WritePort of 64 KiB, from 1 and 32 threads.
//
// And how long an install holds the spooler's calls while 32 threads print: each
// iteration swaps LUMOCNT1.DLL and LUMOCNT2.DLL in turn while 32 threads print documents
// and 4 more open and close ports, and takes the longest time any one OpenPort/ClosePort
// pair took meanwhile (a call that came while the writers' lock held every call waited for
// its release); the anchor is the same of as long a run without an install. Counters: the
// longest WritePort (a document in progress is let run to its end, so its writes are not
// held), the longest StartDocPort (new documents wait from the start of the drain to the
// end of the swap), and the install's whole time.
#include "SimProcess.h"
#include "foundation/Reg.h"
#include "monitor/PMProxyInstanceApi.h"
#include "winhost/hosted.h"
#include "winhost/module.h"
#include "winhost/monitor.h"
#include "winhost/text.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using lumo::printserver::SimProcess;
using Zorvik::System::Reg;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kPath = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const std::string kMonitor = "HKEY_LOCAL_MACHINE\\" + kPath;
constexpr int kThreads = 32;
constexpr int kListers = 4;
constexpr DWORD kWrite = 64 * 1024;

std::string Beside(const std::string& aName) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / aName).string();
}

// Each thread its own port for each benchmark: P.. write, O.. open and close, R.. print and
// L.. open and close during an install (the same port opened twice would share one handle).
std::string PortName(char aKind, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%02d", aKind, i);
    return name;
}

HANDLE Open(const MONITOR& aTable, char aKind, int i) {
    HANDLE handle = nullptr;
    std::u16string name = winhost::AnsiToWide(PortName(aKind, i));
    aTable.pfnOpenPort(name.data(), &handle);
    return handle;
}

// The print server that makes the ports' printer available, the ports, and the module
// started through the proxy, with both tables: the proxy's and the working monitor's.
class Rig {
public:
    bool Start(std::string& anError) {
        std::string machine = winhost::hosted::RegistryFolder();
        machine.resize(machine.rfind('/'));
        setenv("LUMO_MACHINE", machine.c_str(), 1);
        if (!mySim.Start({"--alive-interval", "0", "--log", "none"}, &anError))
            return false;
        std::string text = "Windows Registry Editor Version 5.00\n\n";
        std::string printer = mySim.Address(0);
        for (char kind : {'P', 'O', 'R', 'L'})
            for (int i = 0; i < kThreads; ++i)
                text += "[" + kMonitor + "\\" + PortName(kind, i) + "]\n\"PrinterID\"=\"" +
                        printer + "\"\n\n";
        text +=
            "[" + kMonitor + "\\Printers\\" + printer + "]\n\"Address\"=\"" + printer + "\"\n\n";
        if (!winhost::hosted::ImportRegistryText(text, &anError))
            return false;
        myModule =
            winhost::LoadLibraryA(winhost::hosted::ToWindowsPath(Beside("LUMOCNT1.DLL")).c_str());
        auto proxyStart = reinterpret_cast<LPMONITOREX (*)(LPWSTR)>(
            winhost::GetProcAddress(myModule, "InitializePrintMonitor"));
        auto workingStart = reinterpret_cast<LPMONITOREX (*)(LPWSTR)>(
            winhost::GetProcAddress(myModule, "PSInitializePrintMonitor"));
        std::u16string path = winhost::AnsiToWide(kPath);
        myProxy = proxyStart ? proxyStart(path.data()) : nullptr;
        // The working monitor's second start changes nothing and hands out its own table.
        myWorking = workingStart && myProxy ? workingStart(path.data()) : nullptr;
        if (!myWorking) {
            anError = "the module did not start";
            return false;
        }
        return true;
    }
    ~Rig() { mySim.Stop(); }

    const MONITOR& Proxy() const { return myProxy->Monitor; }
    const MONITOR& Working() const { return myWorking->Monitor; }

private:
    SimProcess mySim;
    HMODULE myModule = nullptr;
    LPMONITOREX myProxy = nullptr;
    LPMONITOREX myWorking = nullptr;
};

// Made once, by whichever thread of whichever benchmark comes first.
Rig* TheRig(benchmark::State& state) {
    static std::unique_ptr<Rig> rig = [] {
        auto made = std::make_unique<Rig>();
        std::string error;
        if (made->Start(error))
            return made;
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return std::unique_ptr<Rig>();
    }();
    if (!rig)
        state.SkipWithError("the rig did not start");
    return rig.get();
}

std::string VsAnchor(const char* anAnchor, benchmark::State& state) {
    return std::string("vs ") + anAnchor + "/real_time/threads:" + std::to_string(state.threads());
}

// --- a call's cost ---

void OpenClose(benchmark::State& state, const MONITOR& aTable) {
    std::u16string name = winhost::AnsiToWide(PortName('O', state.thread_index()));
    for (auto _ : state) {
        HANDLE handle = nullptr;
        if (!aTable.pfnOpenPort(name.data(), &handle)) {
            state.SkipWithError("OpenPort failed");
            break;
        }
        aTable.pfnClosePort(handle);
    }
}

void Anchor_WorkingOpenPortClosePort(benchmark::State& state) {
    Rig* rig = TheRig(state);
    if (rig)
        OpenClose(state, rig->Working());
}
BENCHMARK(Anchor_WorkingOpenPortClosePort)->Threads(1)->Threads(kThreads)->UseRealTime();

void Proxy_OpenPortClosePort(benchmark::State& state) {
    Rig* rig = TheRig(state);
    if (rig)
        OpenClose(state, rig->Proxy());
    state.SetLabel(VsAnchor("Anchor_WorkingOpenPortClosePort", state));
}
BENCHMARK(Proxy_OpenPortClosePort)->Threads(1)->Threads(kThreads)->UseRealTime();

// The writes go into a document started (and ended) through the proxy, as the spooler
// would; the anchor's writes go to the working monitor's own entry.
void Write(benchmark::State& state, Rig& aRig, const MONITOR& aTable) {
    HANDLE port = Open(aRig.Proxy(), 'P', state.thread_index());
    if (!port || !aRig.Proxy().pfnStartDocPort(port, nullptr, 1, 1, nullptr)) {
        state.SkipWithError("no document");
        return;
    }
    std::vector<BYTE> data(kWrite, 0x5A);
    for (auto _ : state) {
        DWORD written = 0;
        if (!aTable.pfnWritePort(port, data.data(), kWrite, &written) || written != kWrite) {
            state.SkipWithError("WritePort failed");
            break;
        }
    }
    aRig.Proxy().pfnEndDocPort(port);
    aRig.Proxy().pfnClosePort(port);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWrite);
}

void Anchor_WorkingWritePort64K(benchmark::State& state) {
    Rig* rig = TheRig(state);
    if (rig)
        Write(state, *rig, rig->Working());
}
BENCHMARK(Anchor_WorkingWritePort64K)->Threads(1)->Threads(kThreads)->UseRealTime();

void Proxy_WritePort64K(benchmark::State& state) {
    Rig* rig = TheRig(state);
    if (rig)
        Write(state, *rig, rig->Proxy());
    state.SetLabel(VsAnchor("Anchor_WorkingWritePort64K", state));
}
BENCHMARK(Proxy_WritePort64K)->Threads(1)->Threads(kThreads)->UseRealTime();

// --- an install under load ---

// 32 threads print documents of 16 writes of 64 KiB through the proxy, each on a port of
// its own, while aDuring runs; the longest single WritePort and StartDocPort meanwhile.
struct Stalls {
    double callMs = 0;
    double writeMs = 0;
    double startMs = 0;
};

double Since(Clock::time_point aBegin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - aBegin).count();
}

template <class During> Stalls PrintWhile(Rig& aRig, During aDuring) {
    std::atomic<bool> stop{false};
    std::vector<double> writes(kThreads), starts(kThreads), calls(kListers);
    std::vector<std::thread> printers;
    for (int t = 0; t < kListers; ++t)
        printers.emplace_back([&, t] {
            for (int n = 0; !stop && n < 10000000; ++n) {
                auto begin = Clock::now();
                HANDLE port = Open(aRig.Proxy(), 'L', t);
                aRig.Proxy().pfnClosePort(port);
                calls[t] = std::max(calls[t], Since(begin));
            }
        });
    for (int t = 0; t < kThreads; ++t)
        printers.emplace_back([&, t] {
            HANDLE port = Open(aRig.Proxy(), 'R', t);
            std::vector<BYTE> data(kWrite, 0x33);
            for (int job = 0; !stop && job < 100000; ++job) {
                auto begin = Clock::now();
                if (!aRig.Proxy().pfnStartDocPort(port, nullptr, 1, 1, nullptr))
                    break;
                starts[t] = std::max(starts[t], Since(begin));
                for (int b = 0; b < 16; ++b) {
                    DWORD written = 0;
                    begin = Clock::now();
                    aRig.Proxy().pfnWritePort(port, data.data(), kWrite, &written);
                    writes[t] = std::max(writes[t], Since(begin));
                }
                aRig.Proxy().pfnEndDocPort(port);
            }
            aRig.Proxy().pfnClosePort(port);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // all of them printing
    aDuring();
    stop = true;
    for (std::thread& t : printers)
        t.join();
    Stalls stalls;
    stalls.callMs = *std::max_element(calls.begin(), calls.end());
    stalls.writeMs = *std::max_element(writes.begin(), writes.end());
    stalls.startMs = *std::max_element(starts.begin(), starts.end());
    return stalls;
}

// As long as an install takes, without one.
constexpr auto kAnchorRun = std::chrono::milliseconds(1500);

void Count(benchmark::State& state, const Stalls& aWorst) {
    state.counters["write_ms"] = aWorst.writeMs;
    state.counters["new_document_ms"] = aWorst.startMs;
}

void Worst(Stalls& aWorst, const Stalls& aRun) {
    aWorst.writeMs = std::max(aWorst.writeMs, aRun.writeMs);
    aWorst.startMs = std::max(aWorst.startMs, aRun.startMs);
}

void Anchor_LongestCallWithoutInstall(benchmark::State& state) {
    Rig* rig = TheRig(state);
    if (!rig)
        return;
    Stalls worst;
    for (auto _ : state) {
        Stalls s = PrintWhile(*rig, [] { std::this_thread::sleep_for(kAnchorRun); });
        state.SetIterationTime(s.callMs / 1000);
        Worst(worst, s);
    }
    Count(state, worst);
}
BENCHMARK(Anchor_LongestCallWithoutInstall)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Proxy_LongestCallDuringInstall(benchmark::State& state) {
    Rig* rig = TheRig(state);
    if (!rig)
        return;
    Stalls worst;
    bool second = true;
    double installMs = 0;
    for (auto _ : state) {
        std::string module =
            winhost::hosted::ToWindowsPath(Beside(second ? "LUMOCNT2.DLL" : "LUMOCNT1.DLL"));
        second = !second;
        bool installed = false;
        Stalls s = PrintWhile(*rig, [&] {
            auto begin = Clock::now();
            installed = PmDll::Proxy::PMProxyInstanceApi::Install(module, "");
            installMs = std::max(installMs, Since(begin));
        });
        if (!installed) {
            state.SkipWithError("the install failed");
            break;
        }
        state.SetIterationTime(s.callMs / 1000);
        Worst(worst, s);
    }
    Count(state, worst);
    state.counters["install_ms"] = installMs;
    state.SetLabel("vs Anchor_LongestCallWithoutInstall/iterations:4/manual_time");
}
BENCHMARK(Proxy_LongestCallDuringInstall)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
