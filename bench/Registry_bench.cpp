// What the registry costs, against the same work by the plainest means
// (bench/support): a read of an unchanged hive against a std::map lookup after one stat()
// of the hive's file (what a plain reader needs to know that nobody changed it); a write
// of a new value against appending the same bytes to a file, opened and closed for it (a
// change is one append under the machine-wide lock); how writes grow with the hive's size
// (1k, 10k, 100k keys, compactions included); a thousand new keys in a row.
#include "foundation/Reg.h"
#include "support/FileAppend.h"
#include "support/LookupAfterStat.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <unistd.h>

using lumo::bench::AppendToFile;
using lumo::bench::LookupAfterStat;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;

namespace {

// Replaces HKEY_LOCAL_MACHINE\Bench with a tree of keys K0..K<n-1>, each with two values.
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

std::string HiveFile() {
    return winhost::hosted::RegistryFolder() + "/HKLM.reg";
}

// The bytes one new value costs in the hive: one change fragment.
const std::string& ChangeBytes() {
    static const std::string bytes = "\n;@change 12345\n[HKEY_LOCAL_MACHINE\\Bench\\K005000]\n"
                                     "\"V0000123\"=dword:0000007b\n;@commit 12345\n";
    return bytes;
}

void Anchor_MapLookupAfterStat(benchmark::State& state) {
    MakeHive(10000);
    LookupAfterStat values(HiveFile());
    char key[64];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(key, sizeof key, "Bench\\K%06d\\Port", i);
        values.Add(key, static_cast<uint32_t>(i));
    }
    std::string wanted = "Bench\\K005000\\Port";
    for (auto _ : state)
        benchmark::DoNotOptimize(values.Get(wanted, 0));
}
BENCHMARK(Anchor_MapLookupAfterStat);

void Reg_GetDWORD_UnchangedHive10k(benchmark::State& state) {
    MakeHive(10000);
    Reg reg(RegPath("HKEY_LOCAL_MACHINE\\Bench\\K005000"));
    if (reg.GetDWORD("Port", 0) != 5000)
        state.SkipWithError("the hive was not made");
    for (auto _ : state)
        benchmark::DoNotOptimize(reg.GetDWORD("Port", 0));
    state.SetLabel("vs Anchor_MapLookupAfterStat");
}
BENCHMARK(Reg_GetDWORD_UnchangedHive10k);

void Anchor_OpenAppendClose(benchmark::State& state) {
    std::string path = winhost::hosted::MachineRoot() + "/append-anchor.txt";
    for (auto _ : state)
        if (!AppendToFile(path, ChangeBytes()))
            state.SkipWithError("write failed");
    unlink(path.c_str());
}
BENCHMARK(Anchor_OpenAppendClose);

// A new value in an existing key of a hive of 10,000 keys (the first thousand of them in
// turn): one change. Compactions of the hive fall into the measured writes as they come.
void Reg_SetDWORD_NewValue(benchmark::State& state) {
    MakeHive(10000);
    int i = 0;
    char path[64], name[32];
    for (auto _ : state) {
        std::snprintf(path, sizeof path, "HKEY_LOCAL_MACHINE\\Bench\\K%06d", i % 1000);
        std::snprintf(name, sizeof name, "V%07d", i);
        Reg(RegPath(path)).SetDWORD(name, static_cast<DWORD>(i));
        ++i;
    }
    if (Reg(RegPath(path)).GetDWORD(name, ~0u) != static_cast<DWORD>(i - 1))
        state.SkipWithError("a write was lost");
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("vs Anchor_OpenAppendClose");
}
BENCHMARK(Reg_SetDWORD_NewValue)->MinTime(1.0);

// A new value in a new key of a hive of state.range(0) keys (the key and the value are
// one change).
void Reg_SetDWORD_NewValueInNewKey(benchmark::State& state) {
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
    state.SetLabel("vs Anchor_OpenAppendClose");
}
BENCHMARK(Reg_SetDWORD_NewValueInNewKey)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(1.0);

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
