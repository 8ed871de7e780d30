#include "support/RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lumo::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregates (mean, median, ...) are made here from the repetitions themselves.
        if (run.run_type != Run::RT_Iteration || run.error_occurred)
            continue;
        std::string name = run.benchmark_name();
        auto [it, added] = myFigures.try_emplace(name);
        if (added)
            myOrder.push_back(name);
        // In seconds: benchmarks may report in different units.
        it->second.seconds.push_back(run.GetAdjustedRealTime() /
                                     benchmark::GetTimeUnitMultiplier(run.time_unit));
        if (run.report_label.rfind("vs ", 0) == 0)
            it->second.anchor = run.report_label.substr(3);
    }
}

RatioReporter::Spread RatioReporter::SpreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.lowest = values.front();
    s.highest = values.back();
    return s;
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    const char* resultsPath = std::getenv("LUMO_BENCH_RESULTS");
    FILE* results = resultsPath && *resultsPath ? std::fopen(resultsPath, "a") : nullptr;
    bool headed = false;
    for (const std::string& name : myOrder) {
        const Figure& figure = myFigures[name];
        Spread time = SpreadOf(figure.seconds);
        Spread ratio;
        bool rated = false;
        auto anchor = myFigures.find(figure.anchor);
        if (!figure.anchor.empty() && anchor != myFigures.end()) {
            Spread anchorTime = SpreadOf(anchor->second.seconds);
            std::vector<double> ratios;
            for (size_t i = 0; i < figure.seconds.size() && i < anchor->second.seconds.size(); ++i)
                if (anchor->second.seconds[i] > 0)
                    ratios.push_back(figure.seconds[i] / anchor->second.seconds[i]);
            if (anchorTime.median > 0 && !ratios.empty()) {
                ratio = SpreadOf(ratios);
                ratio.median = time.median / anchorTime.median;
                rated = true;
            }
        }
        if (!figure.anchor.empty()) {
            if (!headed)
                std::printf("\nratios against the anchors of this run%s:\n",
                            figure.seconds.size() > 1
                                ? " (median of the repetitions, lowest-highest)"
                                : "");
            headed = true;
            if (!rated)
                std::printf("  %-48s anchor %s not run\n", name.c_str(), figure.anchor.c_str());
            else if (figure.seconds.size() > 1)
                std::printf("  %-48s %10.2f x (%.2f-%.2f) %s\n", name.c_str(), ratio.median,
                            ratio.lowest, ratio.highest, figure.anchor.c_str());
            else
                std::printf("  %-48s %10.2f x %s\n", name.c_str(), ratio.median,
                            figure.anchor.c_str());
        }
        if (results)
            std::fprintf(results, "%s\t%s\t%.9g\t%.9g\t%.9g\t%zu\t%s\t%.6g\t%.6g\t%.6g\n",
                         myProgram.c_str(), name.c_str(), time.median, time.lowest, time.highest,
                         figure.seconds.size(), rated ? figure.anchor.c_str() : "",
                         rated ? ratio.median : 0.0, rated ? ratio.lowest : 0.0,
                         rated ? ratio.highest : 0.0);
    }
    if (results)
        std::fclose(results);
}

} // namespace lumo::bench
