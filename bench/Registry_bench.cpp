// What the registry costs. Reads of an unchanged hive against a lookup in an in-memory
// map (a read must not re-parse the file: one stat and two lookups); a write of a new
// value against appending the same bytes to a file (each write is one appended change
// under the machine-wide lock); how writes grow with the hive's size (1k, 10k, 100k
// keys, compactions included); a thousand new keys in a row.
#include "foundation/Reg.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

using Zorvik::System::Reg;
using Zorvik::System::RegPath;

namespace {

// Replaces HKEY_LOCAL_MACHINE\Bench with a tree of keys K0..K<n-1>, each with a value.
void MakeHive(int keys) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\Bench]\n\n";
    char line[128];
    for (int i = 0; i < keys; ++i) {
        std::snprintf(line, sizeof line,
                      "[HKEY_LOCAL_MACHINE\\Bench\\K%06d]\n\"Port\"=dword:%08x\n\"Address\"=\"10.0."
                      "%d.%d\"\n\n",
                      i, i, i / 256 % 256, i % 256);
        text += line;
    }
    std::string error;
    if (!winhost::hosted::ImportRegistryText(text, &error))
        std::fprintf(stderr, "bench: %s\n", error.c_str());
}

// The bytes one new value costs in the hive: about one change fragment.
const std::string& ChangeBytes() {
    static const std::string bytes = "\n;@change 12345\n[HKEY_LOCAL_MACHINE\\Bench\\New\\N000123]\n"
                                     "\"Value\"=dword:0000007b\n;@commit 12345\n";
    return bytes;
}

void Anchor_MapLookup(benchmark::State& state) {
    std::map<std::string, DWORD> values;
    char key[64];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(key, sizeof key, "Bench\\K%06d\\Port", i);
        values[key] = static_cast<DWORD>(i);
    }
    std::string wanted = "Bench\\K005000\\Port";
    for (auto _ : state) {
        auto it = values.find(wanted);
        benchmark::DoNotOptimize(it->second);
    }
}
BENCHMARK(Anchor_MapLookup);

void Reg_GetDWORD_UnchangedHive10k(benchmark::State& state) {
    MakeHive(10000);
    Reg reg(RegPath("HKEY_LOCAL_MACHINE\\Bench\\K005000"));
    if (reg.GetDWORD("Port", 0) != 5000)
        state.SkipWithError("the hive was not made");
    for (auto _ : state)
        benchmark::DoNotOptimize(reg.GetDWORD("Port", 0));
    state.SetLabel("vs Anchor_MapLookup");
}
BENCHMARK(Reg_GetDWORD_UnchangedHive10k);

// Appending the same bytes to a file, opened and closed each time, as a change does.
void Anchor_AppendSameBytes(benchmark::State& state) {
    std::string path = winhost::hosted::MachineRoot() + "/append-anchor.txt";
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (write(fd, ChangeBytes().data(), ChangeBytes().size()) < 0)
            state.SkipWithError("write failed");
        close(fd);
    }
    unlink(path.c_str());
}
BENCHMARK(Anchor_AppendSameBytes);

// A new value in a new key of a hive of state.range(0) keys: creating the key and
// writing the value are two changes. Compactions of the hive fall into the measured
// writes as they come.
void Reg_SetDWORD_NewValue(benchmark::State& state) {
    MakeHive(static_cast<int>(state.range(0)));
    int i = 0;
    char path[64];
    for (auto _ : state) {
        std::snprintf(path, sizeof path, "HKEY_LOCAL_MACHINE\\Bench\\New\\N%07d", i);
        Reg(RegPath(path)).SetDWORD("Value", static_cast<DWORD>(i));
        ++i;
    }
    if (Reg(RegPath(path)).GetDWORD("Value", ~0u) != static_cast<DWORD>(i - 1))
        state.SkipWithError("a write was lost");
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("vs Anchor_AppendSameBytes");
}
BENCHMARK(Reg_SetDWORD_NewValue)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(1.0);

// A thousand new keys in a row, each with a value, in a hive of 10,000 keys.
void Reg_ThousandNewKeys(benchmark::State& state) {
    MakeHive(10000);
    int round = 0;
    char path[80];
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            std::snprintf(path, sizeof path, "HKEY_LOCAL_MACHINE\\Bench\\Round%d\\N%04d", round, i);
            Reg(RegPath(path)).SetDWORD("Value", static_cast<DWORD>(i));
        }
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(Reg_ThousandNewKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
