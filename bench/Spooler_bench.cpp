// Raw printing through the whole path: a client of the spooler's client functions, the
// spooler process, the monitor (RUZERAR.DLL) and its RawPort, the simulator's raw sink in
// the private network. Each is measured until the sink has the job's last byte.
//
//   Raw_Spooler       one job of 256 MiB      vs Anchor_WriteLoop: a plain write() loop of
//                                             64 KiB blocks into the same sink
//   Raw_SmallJobs     100 jobs of 4 KiB in a  vs Anchor_SmallWrites: 100 connections, each
//                     row (items: jobs)       with 4 KiB written, one after the other
#include "ServiceControl.h"
#include "SimProcess.h"
#include "SpoolerRegistry.h"
#include "ports/PortName.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/registry.h"
#include "winhost/spooler.h"
#include "winhost/system.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using lumo::printserver::SimProcess;
using lumo::spooler::ServiceControl;

namespace {

constexpr size_t kBigJob = 256u * 1024 * 1024;
constexpr size_t kSmallJob = 4096;
constexpr int kSmallJobs = 100;
const char* kPrinter = "Bench raw printer";

// The simulator with one raw printer, and the spooler with the monitor and a printer on
// its port: made once for the whole run.
struct Bench {
    std::unique_ptr<SimProcess> sim;
    std::string address;
    std::string problem;
    bool spooler = false;

    ~Bench() {
        std::string error;
        if (spooler)
            ServiceControl::Stop(30, &error);
        if (sim)
            sim->Stop();
    }
};

std::string Prepare(Bench& b) {
    std::string machine = winhost::hosted::RegistryFolder();
    machine.resize(machine.rfind('/'));
    setenv("LUMO_MACHINE", machine.c_str(), 1);
    b.sim = std::make_unique<SimProcess>();
    std::string error;
    if (!b.sim->Start({"--raw-port", "9100", "--alive-interval", "0", "--log", "jobs"}, &error))
        return "the print server did not start: " + error;
    b.address = b.sim->Address(0);
    std::string key = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
    std::string port = PmDll::Pm::PortName::FromAddress(b.address);
    using lumo::spooler::SpoolerRegistry;
    if (SpoolerRegistry::Write(key + "\\" + port,
                               {SpoolerRegistry::Text("PrinterID", b.address)}) ||
        SpoolerRegistry::Write(key + "\\Printers\\" + b.address,
                               {SpoolerRegistry::Text("Address", b.address)}))
        return "cannot write the port";
    std::string build = ServiceControl::ProgramPath();
    build.resize(build.rfind('/') + 1);
    char system[260];
    UINT length = winhost::GetSystemDirectoryA(system, sizeof system);
    auto folder = winhost::hosted::ToHostPath(std::string(system, length));
    for (const char* module : {"RUZERAR.DLL", "ZELMONL.DLL"}) {
        std::error_code ec;
        std::filesystem::copy_file(build + module, *folder + "/" + module,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return std::string("cannot copy ") + module;
    }
    int pid = 0;
    if (!ServiceControl::Start(60, &pid, &error))
        return error;
    b.spooler = true;
    std::string name = "VELK LUMO Port", module = "RUZERAR.DLL";
    MONITOR_INFO_2A monitor{name.data(), nullptr, module.data()};
    if (!winhost::AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)))
        return "AddMonitorA failed: " + std::to_string(GetLastError());
    std::string printerName = kPrinter, driver = "VELK LUMO Raw";
    PRINTER_INFO_2A info{};
    info.pPrinterName = printerName.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    HANDLE printer = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!printer)
        return "AddPrinterA failed: " + std::to_string(GetLastError());
    winhost::ClosePrinter(printer);
    return "";
}

Bench* TheBench(benchmark::State& state) {
    static Bench bench;
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        bench.problem = Prepare(bench);
    }
    if (!bench.problem.empty()) {
        state.SkipWithError(bench.problem.c_str());
        return nullptr;
    }
    return &bench;
}

const std::vector<char>& Data(size_t size) {
    static std::vector<char> data;
    if (data.size() < size) {
        data.resize(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    return data;
}

// Waits until the sink has ended so many more jobs of the size since the position.
bool SinkHas(Bench& b, size_t* position, size_t bytes, int jobs = 1) {
    for (int i = 0; i < jobs; ++i) {
        auto job = b.sim->WaitFor(
            [&](const SimProcess::Json& e) {
                return e.value("ev", "") == "job" && e.value("addr", "") == b.address;
            },
            std::chrono::seconds(120), position);
        if (job.is_null() || job.value("bytes", 0ull) != bytes)
            return false;
    }
    return true;
}

// One job through the client functions.
bool SpoolJob(const std::vector<char>& data, size_t size) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    if (!winhost::OpenPrinterA(kPrinter, &printer, &defaults))
        return false;
    std::string doc = "bench", type = "RAW";
    DOC_INFO_1A info{doc.data(), nullptr, type.data()};
    DWORD written = 0;
    bool ok = winhost::StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info)) &&
              winhost::WritePrinter(printer, const_cast<char*>(data.data()),
                                    static_cast<DWORD>(size), &written) &&
              written == size && winhost::EndDocPrinter(printer);
    winhost::ClosePrinter(printer);
    return ok;
}

// The anchor's sender: a plain TCP connection, write() in 64 KiB blocks, half-close, and
// the sink's end of the job.
bool WriteLoop(Bench& b, const std::vector<char>& data, size_t size) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9100);
    inet_pton(AF_INET, b.address.c_str(), &to.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(s);
        return false;
    }
    for (size_t at = 0; at < size;) {
        ssize_t n = write(s, data.data() + at, std::min<size_t>(65536, size - at));
        if (n <= 0) {
            close(s);
            return false;
        }
        at += static_cast<size_t>(n);
    }
    shutdown(s, SHUT_WR);
    char c;
    while (read(s, &c, 1) > 0) {
    }
    close(s);
    return true;
}

// The big job, sent by send, until the sink has it whole.
template <class Send> void BigJob(benchmark::State& state, Send send) {
    Bench* b = TheBench(state);
    if (!b)
        return;
    const auto& data = Data(kBigJob);
    for (auto _ : state) {
        size_t position = b->sim->EventCount();
        if (!send(*b, data) || !SinkHas(*b, &position, kBigJob)) {
            state.SkipWithError("the job did not reach the sink whole");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigJob));
}

void Anchor_WriteLoop(benchmark::State& state) {
    BigJob(state,
           [](Bench& b, const std::vector<char>& data) { return WriteLoop(b, data, kBigJob); });
}
BENCHMARK(Anchor_WriteLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void Raw_Spooler(benchmark::State& state) {
    BigJob(state, [](Bench&, const std::vector<char>& data) { return SpoolJob(data, kBigJob); });
    state.SetLabel("vs Anchor_WriteLoop/iterations:3/real_time");
}
BENCHMARK(Raw_Spooler)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The small jobs in a row, each sent by send, until the sink has them all.
template <class Send> void SmallJobs(benchmark::State& state, Send send) {
    Bench* b = TheBench(state);
    if (!b)
        return;
    const auto& data = Data(kSmallJob);
    for (auto _ : state) {
        size_t position = b->sim->EventCount();
        for (int i = 0; i < kSmallJobs; ++i)
            if (!send(*b, data)) {
                state.SkipWithError("a job was not sent");
                return;
            }
        if (!SinkHas(*b, &position, kSmallJob, kSmallJobs)) {
            state.SkipWithError("the sink did not get every job");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallJobs);
}

void Anchor_SmallWrites(benchmark::State& state) {
    SmallJobs(state, [](Bench& b, const std::vector<char>& data) {
        return WriteLoop(b, data, kSmallJob);
    });
}
BENCHMARK(Anchor_SmallWrites)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void Raw_SmallJobs(benchmark::State& state) {
    SmallJobs(state,
              [](Bench&, const std::vector<char>& data) { return SpoolJob(data, kSmallJob); });
    state.SetLabel("vs Anchor_SmallWrites/iterations:3/real_time");
}
BENCHMARK(Raw_SmallJobs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
