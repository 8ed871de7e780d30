// The simulated print server of a network benchmark program: started on the program's
// machine at the first use, with the given arguments, and stopped at the program's end.
#pragma once

#include "SimProcess.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace lumo::bench {

// The server, or none (the benchmark is skipped with the reason).
printserver::SimProcess* SimServer(benchmark::State& state,
                                   const std::vector<std::string>& theArgs);

} // namespace lumo::bench
