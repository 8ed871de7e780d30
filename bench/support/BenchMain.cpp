// The main of every benchmark program: a fresh machine folder of its own, removed at the
// end, then Google Benchmark with the ratio reporter.
#include "support/RatioReporter.h"
#include "winhost/hosted.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    std::string program = std::filesystem::path(argv[0]).filename().string();
    benchmark::Initialize(&argc, argv);
    lumo::bench::RatioReporter reporter(program);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
