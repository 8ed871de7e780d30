// What logging costs: a write that goes nowhere against an empty call through the same
// kind of indirection, and a record to the file (opened and closed per record).
#include "foundation/Log.h"
#include "foundation/LogBlock.h"

#include "support/Anchor.h"

#include "winhost/crt.h"

#include <cstdio>

#include <benchmark/benchmark.h>

using Zorvik::Util::Log;
using Zorvik::Util::LogBlock;

namespace {

void Anchor_EmptyVariadicCall(benchmark::State& state) {
    lumo::bench::EmptyTarget target;
    lumo::bench::EmptyTarget* volatile p = &target;
    for (auto _ : state)
        p->Variadic("value %d", 42);
}
BENCHMARK(Anchor_EmptyVariadicCall);

void Log_WriteThatGoesNowhere(benchmark::State& state) {
    Log::Instance().Init("PMC", 0, 0, nullptr, nullptr);
    LogBlock block("PortMonitor::UpdateOptions");
    LogBlock* volatile p = &block;
    auto before = lumo::bench::Allocations();
    for (auto _ : state)
        p->Write_T("value %d", 42);
    state.counters["allocations"] = double(lumo::bench::Allocations() - before);
    state.SetLabel("vs Anchor_EmptyVariadicCall");
}
BENCHMARK(Log_WriteThatGoesNowhere);

void Log_RecordToFile(benchmark::State& state) {
    Log::Instance().Init("PMC", 0, 2, "C:\\Windows\\System32\\RUZERAR.LOG",
                         "C:\\Windows\\System32\\RUZERAR.BAC");
    LogBlock block("PortMonitor::UpdateOptions");
    for (auto _ : state)
        block.Write_T("record %d of a benchmark run", 42);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("vs Anchor_AppendSameBytes");
    Log::Instance().DeleteFiles();
}
BENCHMARK(Log_RecordToFile)->MinTime(1.0);

// The same bytes appended to a file that stays open: what the per-record open costs.
void Anchor_AppendSameBytes(benchmark::State& state) {
    winhost::CrtFile* file = winhost::CrtOpen("C:\\Windows\\Temp\\anchor.log", "at");
    char record[128];
    int n = std::snprintf(record, sizeof record,
                          "12:00:00:000\t1217 PMC:T:PortMonitor::UpdateOptions - record %d of a "
                          "benchmark run\t\n%08d\t",
                          42, 1);
    for (auto _ : state) {
        winhost::CrtWrite(record, static_cast<size_t>(n), file);
        winhost::CrtFlush(file);
    }
    state.SetItemsProcessed(state.iterations());
    winhost::CrtClose(file);
}
BENCHMARK(Anchor_AppendSameBytes);

} // namespace
