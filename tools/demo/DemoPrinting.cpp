#include "DemoPrinting.h"

#include "ServiceControl.h"
#include "SpoolClient.h"
#include "SpoolerRegistry.h"
#include "ports/PortName.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/registry.h"
#include "winhost/spooler.h"
#include "winhost/system.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <zlib.h>

namespace lumo::demo {
namespace {

using spooler::JobProgress;
using spooler::SpoolClient;

const char* kMonitor = "VELK LUMO Port";
const char* kMonitorKey = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";

std::string Crc32(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

std::string SystemFolder() {
    char system[260];
    UINT length = winhost::GetSystemDirectoryA(system, sizeof system);
    auto host = winhost::hosted::ToHostPath(std::string(system, length));
    return host ? *host : "";
}

} // namespace

DemoPrinting::DemoPrinting(printserver::SimProcess& sim, std::vector<RawTarget> targets,
                           std::string folder, size_t jobBytes)
    : mySim(sim), myTargets(std::move(targets)), myFolder(std::move(folder)), myJobBytes(jobBytes) {
}

DemoPrinting::~DemoPrinting() {
    std::string error;
    if (mySpoolerStarted && !spooler::ServiceControl::Stop(30, &error))
        std::fprintf(stderr, "demo: %s\n", error.c_str());
}

bool DemoPrinting::Run(int first, int steps, std::vector<std::string>* problems) {
    myStep = first;
    mySteps = steps;
    if (!AddPorts(problems) || !StartSpooler(problems) || !AddPrinters(problems))
        return false;
    PrintJobs(problems);
    return problems->empty();
}

bool DemoPrinting::AddPorts(std::vector<std::string>* problems) {
    std::printf("demo: [%d/%d] the monitor's ports for the %zu raw print servers, in its "
                "registry key as an installer writes them\n",
                myStep++, mySteps, myTargets.size());
    for (const RawTarget& t : myTargets) {
        std::string port = PmDll::Pm::PortName::FromAddress(t.address);
        // The port names its printer; the printer's record says where it is.
        using spooler::SpoolerRegistry;
        if (SpoolerRegistry::Write(std::string(kMonitorKey) + "\\" + port,
                                   {SpoolerRegistry::Text("PrinterID", t.address)}) ||
            SpoolerRegistry::Write(std::string(kMonitorKey) + "\\Printers\\" + t.address,
                                   {SpoolerRegistry::Text("Address", t.address)})) {
            problems->push_back("cannot write the port " + port);
            return false;
        }
        myPorts.push_back(port);
        std::printf("        %-12s port %s\n", t.name.c_str(), port.c_str());
    }
    std::fflush(stdout);
    return true;
}

bool DemoPrinting::StartSpooler(std::vector<std::string>* problems) {
    std::printf("demo: [%d/%d] starting the spooler; the monitor (RUZERAR.DLL) copied to the "
                "system directory and added with AddMonitorA ...\n",
                myStep++, mySteps);
    std::fflush(stdout);
    std::string error;
    // The build's modules, beside the spooler's program, go where an installer puts them.
    std::string build = spooler::ServiceControl::ProgramPath();
    build.resize(build.rfind('/') + 1);
    for (const char* module : {"RUZERAR.DLL", "ZELMONL.DLL"}) {
        std::error_code ec;
        std::filesystem::copy_file(build + module, SystemFolder() + "/" + module,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            problems->push_back(std::string("cannot copy ") + module + ": " + ec.message());
            return false;
        }
    }
    int pid = 0;
    if (!spooler::ServiceControl::Start(60, &pid, &error)) {
        problems->push_back(error);
        return false;
    }
    mySpoolerStarted = true;
    std::string name = kMonitor, module = "RUZERAR.DLL";
    MONITOR_INFO_2A info{name.data(), nullptr, module.data()};
    if (!winhost::AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) {
        problems->push_back("AddMonitorA: " + SpoolClient::ErrorText(GetLastError()));
        return false;
    }
    DWORD needed = 0, count = 0;
    winhost::EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (!winhost::EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &count)) {
        problems->push_back("EnumPortsA: " + SpoolClient::ErrorText(GetLastError()));
        return false;
    }
    std::printf("        spooler pid %d; the monitor lists %u port%s\n", pid,
                static_cast<unsigned>(count), count == 1 ? "" : "s");
    std::fflush(stdout);
    return true;
}

bool DemoPrinting::AddPrinters(std::vector<std::string>* problems) {
    std::printf("demo: [%d/%d] adding a printer on each port with AddPrinterA\n", myStep++,
                mySteps);
    for (size_t i = 0; i < myTargets.size(); ++i) {
        std::string name = myTargets[i].name, port = myPorts[i], driver = "VELK LUMO Raw";
        PRINTER_INFO_2A info{};
        info.pPrinterName = name.data();
        info.pPortName = port.data();
        info.pDriverName = driver.data();
        HANDLE printer = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        if (!printer) {
            problems->push_back("AddPrinterA " + name + ": " +
                                SpoolClient::ErrorText(GetLastError()));
            return false;
        }
        winhost::ClosePrinter(printer);
        std::printf("        printer %-12s on %s\n", name.c_str(), port.c_str());
    }
    std::fflush(stdout);
    return true;
}

void DemoPrinting::PrintJobs(std::vector<std::string>* problems) {
    std::printf("demo: [%d/%d] one job of %zu bytes printed to each printer\n", myStep++, mySteps,
                myJobBytes);
    struct Row {
        std::string printer, address, crcSent, crcSeen;
        uint64_t bytesSeen = 0;
        double seconds = 0;
        bool printed = false;
    };
    std::vector<Row> rows;
    std::mt19937_64 random(20260101);
    for (const RawTarget& t : myTargets) {
        std::string data(myJobBytes, '\0');
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            uint64_t v = random();
            std::memcpy(&data[i], &v, 8);
        }
        std::string file = myFolder + "/" + t.name + ".prn";
        std::ofstream(file, std::ios::binary) << data;
        Row row;
        row.printer = t.name;
        row.address = t.address;
        row.crcSent = Crc32(data);
        size_t position = mySim.EventCount();
        std::ifstream in(file, std::ios::binary);
        DWORD error = 0;
        uint64_t size = 0;
        auto begin = std::chrono::steady_clock::now();
        DWORD id = SpoolClient::Print(t.name, in, t.name + ".prn", &error, &size);
        if (!id) {
            problems->push_back("printing to " + t.name + ": " + SpoolClient::ErrorText(error));
            rows.push_back(row);
            continue;
        }
        DWORD lastStatus = 0xFFFFFFFF;
        int lastQuarter = -1;
        JobProgress last;
        SpoolClient::Wait(
            t.name, id, 120, 0.5,
            [&](const JobProgress& p) {
                int quarter = p.size ? static_cast<int>(4 * p.printed / p.size) : 0;
                if (p.status != lastStatus || quarter != lastQuarter)
                    std::printf("        %-12s job %u %s\n", t.name.c_str(),
                                static_cast<unsigned>(id), SpoolClient::ProgressLine(p).c_str());
                std::fflush(stdout);
                lastStatus = p.status;
                lastQuarter = quarter;
            },
            &last, begin);
        row.printed = SpoolClient::Printed(last);
        row.seconds = last.seconds;
        auto job = mySim.WaitFor(
            [&](const printserver::SimProcess::Json& e) {
                return e.value("ev", "") == "job" && e.value("addr", "") == t.address;
            },
            std::chrono::seconds(30), &position);
        if (!job.is_null()) {
            row.bytesSeen = job.value("bytes", 0ull);
            row.crcSeen = job.value("crc32", "");
        }
        if (!row.printed || row.crcSeen != row.crcSent || row.bytesSeen != myJobBytes)
            problems->push_back("the job to " + t.name + " did not arrive as it was sent");
        rows.push_back(row);
    }
    std::printf("\n%-12s %-14s %12s %-10s %-10s %10s %s\n", "PRINTER", "ADDRESS", "BYTES SEEN",
                "CRC SENT", "CRC SEEN", "MiB/s", "RESULT");
    int good = 0;
    for (const Row& r : rows) {
        bool ok = r.printed && r.crcSeen == r.crcSent && r.bytesSeen == myJobBytes;
        good += ok ? 1 : 0;
        std::printf("%-12s %-14s %12llu %-10s %-10s %10.1f %s\n", r.printer.c_str(),
                    r.address.c_str(), static_cast<unsigned long long>(r.bytesSeen),
                    r.crcSent.c_str(), r.crcSeen.empty() ? "-" : r.crcSeen.c_str(),
                    r.seconds > 0 ? r.bytesSeen / r.seconds / (1024.0 * 1024.0) : 0.0,
                    ok ? "printed, CRC-32 as sent" : "NOT AS SENT");
    }
    std::printf("\nsummary: %d of %zu jobs printed through the spooler and the monitor, each "
                "sink's CRC-32 as the file's\n",
                good, rows.size());
    std::fflush(stdout);
}

} // namespace lumo::demo
