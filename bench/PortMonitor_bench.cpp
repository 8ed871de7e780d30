// What the monitor's entry points cost, through the built module as the spooler calls it:
// OpenPort/ClosePort pairs from 1, 8 and 32 threads against as many lock/unlock pairs of
// one recursive mutex; EnumPorts of 1,000 ports against copying the same bytes; the start
// of PSInitializePrintMonitor with 1,000 ports and 1,000 printers in the registry against
// reading the same keys and values alone by the plainest means (bench/support/HiveReads:
// the registry's functions, each key opened once).
#include "support/HiveReads.h"
#include "winhost/hosted.h"
#include "winhost/module.h"
#include "winhost/monitor.h"
#include "winhost/text.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string kPath = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const std::string kMonitor = "HKEY_LOCAL_MACHINE\\" + kPath;
constexpr int kPorts = 1000;

std::string PortName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%04d", i);
    return name;
}

std::string PrinterID(int i) {
    char id[32];
    std::snprintf(id, sizeof id, "10.0.%d.%d", i / 250, i % 250 + 1);
    return id;
}

// 1,000 ports, each with a printer of its own, as the registry tool imports them. The
// machine's clock runs fast: the fixed pauses of a start (the endpoints' server is given
// its time) do not hide the work.
void MakeMachine() {
    static bool made = false;
    if (made)
        return;
    made = true;
    winhost::hosted::MachineConfig config;
    std::string error;
    winhost::hosted::ReadConfig(winhost::hosted::MachineRoot(), &config, &error);
    config.timeScale = 1000;
    winhost::hosted::WriteConfig(winhost::hosted::MachineRoot(), config, &error);
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (int i = 0; i < kPorts; ++i) {
        text +=
            "[" + kMonitor + "\\" + PortName(i) + "]\n\"PrinterID\"=\"" + PrinterID(i) + "\"\n\n";
        text += "[" + kMonitor + "\\Printers\\" + PrinterID(i) + "]\n\"Address\"=\"" +
                PrinterID(i) +
                "\"\n\"RawTCPPort\"=dword:00000000\n\"LumoPV1\"=dword:00000002\n\"LumoPV2\"="
                "dword:00000001\n\"RidaPV1\"=dword:00000003\n\"RidaPV2\"=dword:00000000\n\n";
    }
    if (!winhost::hosted::ImportRegistryText(text, &error))
        std::fprintf(stderr, "bench: %s\n", error.c_str());
}

// The module, loaded and started as the spooler does.
class Module {
public:
    bool Load() {
        std::string path =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "RUZERAR.DLL")
                .string();
        myModule = winhost::LoadLibraryA(winhost::hosted::ToWindowsPath(path).c_str());
        if (!myModule)
            return false;
        myStart = reinterpret_cast<LPMONITOREX (*)(LPWSTR)>(
            winhost::GetProcAddress(myModule, "PSInitializePrintMonitor"));
        myShutdown = reinterpret_cast<BOOL (*)(DWORD)>(
            winhost::GetProcAddress(myModule, "PSShutdownPortMonitor"));
        return myStart && myShutdown;
    }
    bool Start() {
        std::u16string path = winhost::AnsiToWide(kPath);
        myTable = myStart(path.data());
        return myTable != nullptr;
    }
    void Stop() {
        myShutdown(0);
        winhost::FreeLibrary(myModule);
        myModule = nullptr;
    }
    const MONITOR& Table() const { return myTable->Monitor; }

private:
    HMODULE myModule = nullptr;
    LPMONITOREX myTable = nullptr;
    LPMONITOREX (*myStart)(LPWSTR) = nullptr;
    BOOL (*myShutdown)(DWORD) = nullptr;
};

// One started module for the benchmarks of the table.
Module* Running() {
    static Module* module = [] {
        MakeMachine();
        auto* m = new Module; // lives to the end of the program
        if (!m->Load() || !m->Start()) {
            std::fprintf(stderr, "bench: the module did not start\n");
            std::exit(1);
        }
        return m;
    }();
    return module;
}

// --- the start (first: no other copy of the module is loaded yet, so each start is
// that of a new module instance) ---

// What the start reads of the registry: the ports and their identities, the printers and
// their six values.
void Anchor_ReadTheHive(benchmark::State& state) {
    MakeMachine();
    for (auto _ : state)
        if (lumo::bench::ReadPortsAndPrinters(kPath) != size_t(kPorts) * 7)
            state.SkipWithError("the hive was not made");
}
BENCHMARK(Anchor_ReadTheHive)->Unit(benchmark::kMillisecond);

void Monitor_StartWith1000PortsAnd1000Printers(benchmark::State& state) {
    MakeMachine();
    for (auto _ : state) {
        state.PauseTiming();
        Module module;
        if (!module.Load()) {
            state.SkipWithError("the module did not load");
            break;
        }
        state.ResumeTiming();
        bool started = module.Start();
        state.PauseTiming();
        module.Stop();
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("the module did not start");
            break;
        }
    }
    state.SetLabel("vs Anchor_ReadTheHive");
}
BENCHMARK(Monitor_StartWith1000PortsAnd1000Printers)->Unit(benchmark::kMillisecond)->Iterations(10);

// --- opening and closing from several threads ---

std::recursive_mutex theAnchorMutex;

void Anchor_RecursiveMutexLockUnlock(benchmark::State& state) {
    for (auto _ : state) {
        theAnchorMutex.lock();
        theAnchorMutex.unlock();
    }
}
BENCHMARK(Anchor_RecursiveMutexLockUnlock)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

void Monitor_OpenPortClosePort(benchmark::State& state) {
    const MONITOR& table = Running()->Table();
    // Each thread its own port: the same port twice would share one handle.
    std::u16string name = winhost::AnsiToWide(PortName(state.thread_index()));
    for (auto _ : state) {
        HANDLE handle = nullptr;
        if (!table.pfnOpenPort(name.data(), &handle)) {
            state.SkipWithError("OpenPort failed");
            break;
        }
        table.pfnClosePort(handle);
    }
    state.SetLabel("vs Anchor_RecursiveMutexLockUnlock/real_time/threads:" +
                   std::to_string(state.threads()));
}
BENCHMARK(Monitor_OpenPortClosePort)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

// --- listing 1,000 ports ---

DWORD EnumSize() {
    DWORD needed = 0, count = 0;
    Running()->Table().pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &count);
    return needed;
}

void Anchor_CopyEnumBytes(benchmark::State& state) {
    DWORD size = EnumSize();
    std::vector<BYTE> source(size, 0x5A), target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(Anchor_CopyEnumBytes);

void Monitor_EnumPorts1000(benchmark::State& state) {
    const MONITOR& table = Running()->Table();
    DWORD size = EnumSize();
    std::vector<BYTE> buffer(size);
    for (auto _ : state) {
        DWORD needed = 0, count = 0;
        if (!table.pfnEnumPorts(nullptr, 2, buffer.data(), size, &needed, &count) ||
            count != kPorts) {
            state.SkipWithError("EnumPorts failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.SetLabel("vs Anchor_CopyEnumBytes");
}
BENCHMARK(Monitor_EnumPorts1000);

} // namespace
