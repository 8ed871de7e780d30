// What logging costs: a write that goes nowhere against an empty call through the same
// kind of indirection, and a record to the file (opened and closed per record, as the
// monitor does) against appending the same bytes to a file with open, write and close
// (bench/support/FileAppend).
#include "foundation/Log.h"
#include "foundation/LogBlock.h"
#include "support/Anchor.h"
#include "support/FileAppend.h"
#include "winhost/hosted.h"

#include <benchmark/benchmark.h>
#include <cstdio>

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
    state.SetLabel("vs Anchor_OpenAppendClose");
    Log::Instance().DeleteFiles();
}
BENCHMARK(Log_RecordToFile)->MinTime(1.0);

// The same bytes as a record, appended to a file opened and closed for each.
void Anchor_OpenAppendClose(benchmark::State& state) {
    std::string path = winhost::hosted::MachineRoot() + "/anchor.log";
    char record[128];
    int n = std::snprintf(record, sizeof record,
                          "12:00:00:000\t1217 PMC:T:PortMonitor::UpdateOptions - record %d of a "
                          "benchmark run\t\r\n%08d\t",
                          42, 1);
    for (auto _ : state)
        if (!lumo::bench::AppendToFile(path, std::string_view(record, static_cast<size_t>(n))))
            state.SkipWithError("write failed");
    state.SetItemsProcessed(state.iterations());
    std::remove(path.c_str());
}
BENCHMARK(Anchor_OpenAppendClose);

} // namespace
