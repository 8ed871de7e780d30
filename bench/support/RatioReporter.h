// The console report of a benchmark program, followed by the ratio of every benchmark that
// names its anchor in its label ("vs Anchor_Name") to that anchor, both measured in this
// run. With repetitions, every figure is the median over them, with the spread (the lowest
// and the highest); the ratio is that of the medians, its spread that of the repetitions
// taken in order. When LUMO_BENCH_RESULTS names a file, one line a benchmark is appended
// to it for ./lumo bench --report (tab-separated: program, benchmark, median, lowest,
// highest seconds per iteration, repetitions, anchor, ratio, lowest and highest ratio).
#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace lumo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string aProgram) : myProgram(std::move(aProgram)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figure {
        std::vector<double> seconds; // per iteration, one a repetition
        std::string anchor;          // empty: none
    };
    struct Spread {
        double median = 0, lowest = 0, highest = 0;
    };
    static Spread SpreadOf(std::vector<double> values);

    std::string myProgram;
    std::vector<std::string> myOrder;
    std::map<std::string, Figure> myFigures;
};

} // namespace lumo::bench
