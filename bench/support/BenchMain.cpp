// The main of every benchmark program: a fresh machine folder of its own, removed at the
// end, then Google Benchmark.
#include "winhost/hosted.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The console report, followed by one line a benchmark that names its anchor in its
// label ("vs Anchor_Name"): the ratio of their times per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            // In seconds: benchmarks may report in different units.
            myTimes[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.report_label.rfind("vs ", 0) == 0)
                myPairs.emplace_back(name, run.report_label.substr(3));
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (myPairs.empty())
            return;
        std::printf("\nratios against the anchors of this run:\n");
        for (auto& [name, anchor] : myPairs) {
            auto a = myTimes.find(anchor);
            if (a == myTimes.end() || a->second <= 0)
                std::printf("  %-48s anchor %s not run\n", name.c_str(), anchor.c_str());
            else
                std::printf("  %-48s %10.2f x %s\n", name.c_str(), myTimes[name] / a->second,
                            anchor.c_str());
        }
    }

private:
    std::map<std::string, double> myTimes;
    std::vector<std::pair<std::string, std::string>> myPairs;
};

} // namespace

int main(int argc, char** argv) {
    std::string folder = "/tmp/lumo-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string error;
    if (!winhost::hosted::InitMachine(folder + "/machine", {}, &error) ||
        !winhost::hosted::UseMachine(folder + "/machine")) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
