// lumo demo: on a fresh hosted machine inside a private network, simulated print servers
// of each kind, discovery through the monitor's own printer table and dispatchers (with
// the names the print servers announced), each print server's device response; then the
// machine's spooler with the monitor added, a printer on a port of each raw print server
// and one job printed to each, with progress and a summary of what each print server
// received. Exit 0 when every simulated print server was found as it was made and every
// job arrived as it was sent.
#include "DemoPrinting.h"
#include "Discovery.h"
#include "SimProcess.h"
#include "winhost/hosted.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using lumo::discovery::FoundPrinter;
using lumo::printserver::SimProcess;

// The print servers of the demo: what each is made as, and so what discovery must find.
struct DemoServer {
    std::string name;
    int rida;           // 1 or 2
    std::string lumo;   // the printer-control protocol it reports
    int rawPort;        // 0: printed to through the printer-control protocol
    std::string device; // its device response text
    std::string kind;   // for the table
};

const std::vector<DemoServer>& Servers() {
    static const std::vector<DemoServer> servers = {
        {"LUMO-OFFICE", 2, "2.1", 0, "MFG:VELK;MDL:LUMO 2100;CMD:LUMO;CLS:PRINTER;",
         "RIDA V2, Lumo 2"},
        {"LUMO-LAB", 2, "2.0", 0, "MFG:VELK;MDL:LUMO 2000;CMD:LUMO,BSCC;CLS:PRINTER;",
         "RIDA V2, Lumo 2"},
        {"LUMO-OLD", 1, "1.0", 0, "", "RIDA V1"},
        {"LUMO-RAW", 2, "2.1", 9100, "MFG:VELK;MDL:LUMO 2300 RAW;CMD:PCL;CLS:PRINTER;",
         "RIDA V2, raw port"},
        {"LUMO-RAW-2", 2, "2.1", 9100, "MFG:VELK;MDL:LUMO 2300 RAW;CMD:PCL;CLS:PRINTER;",
         "RIDA V2, raw port"},
        {"LUMO-RAW-3", 2, "2.0", 9101, "MFG:VELK;MDL:LUMO 2350 RAW;CMD:PCL;CLS:PRINTER;",
         "RIDA V2, raw port 9101"},
    };
    return servers;
}

constexpr int kSteps = 8;
constexpr size_t kJobBytes = 4 * 1024 * 1024;

void Step(int n, const std::string& text) {
    std::printf("demo: [%d/%d] %s\n", n, kSteps, text.c_str());
    std::fflush(stdout);
}

std::string ServersConfig() {
    nlohmann::json servers = nlohmann::json::array();
    for (const DemoServer& s : Servers()) {
        nlohmann::json server = {{"name", s.name}, {"rida", s.rida}, {"raw_port", s.rawPort}};
        if (s.rida == 2) {
            server["lumo_protocol"] = s.lumo;
            server["device_text"] = s.device;
        } else {
            server["v1_ports"] = {s.name}; // what a V1 alive message names
        }
        servers.push_back(server);
    }
    return nlohmann::json({{"defaults", {{"alive_interval_ms", 0}}}, {"servers", servers}}).dump(2);
}

std::string Version(int aMajor, int aMinor) {
    return std::to_string(aMajor) + "." + std::to_string(aMinor);
}

int Usage(int code) {
    std::fprintf(code ? stderr : stdout,
                 "usage: ./lumo demo [--keep] [--timeout S]\n"
                 "  on a fresh hosted machine inside a private network: simulated print servers\n"
                 "  of each kind, discovery through the monitor's printer table, each print\n"
                 "  server's device response; then the spooler with the monitor added, a printer\n"
                 "  on each raw print server's port and one job printed to each, with progress\n"
                 "  and a summary of what each print server received. --keep keeps the machine\n"
                 "  folder; --timeout how long discovery listens (default 3 s).\n");
    return code;
}

} // namespace

int main(int argc, char** argv) {
    bool keep = false;
    double timeout = 3;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help")
            return Usage(0);
        if (a == "--version") {
            std::printf("lumo-demo %s\n", LUMO_VERSION);
            return 0;
        }
        if (a == "--keep") {
            keep = true;
        } else if (a == "--timeout" && i + 1 < argc) {
            char* end = nullptr;
            timeout = std::strtod(argv[++i], &end);
            if (!end || *end || timeout <= 0 || timeout > 3600) {
                std::fprintf(stderr, "demo: --timeout takes seconds, 0 to 3600\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "demo: unknown argument %s (see --help)\n", a.c_str());
            return Usage(2);
        }
    }

    // 1. A fresh machine of its own, which the simulator uses too.
    std::string folder = (std::filesystem::temp_directory_path() / "lumo-demo-XXXXXX").string();
    std::string error;
    if (!mkdtemp(folder.data())) {
        std::perror("demo: mkdtemp");
        return 1;
    }
    // The folder goes at the end, whatever happened (declared before the print servers
    // and the discovery, it outlives them).
    struct Cleanup {
        const std::string& folder;
        const bool& keep;
        ~Cleanup() {
            std::error_code ec;
            if (!keep)
                std::filesystem::remove_all(folder, ec);
        }
    } cleanup{folder, keep};
    std::string machine = folder + "/machine";
    setenv("LUMO_MACHINE", machine.c_str(), 1);
    if (!winhost::hosted::InitMachine(machine, {}, &error) ||
        !winhost::hosted::UseMachine(machine)) {
        std::fprintf(stderr, "demo: %s\n", error.c_str());
        return 1;
    }
    Step(1, "a fresh machine at " + machine);
    std::string refusal;
    if (!lumo::discovery::MayBroadcast("demo", &refusal)) {
        std::fprintf(stderr, "demo: %s\n", refusal.c_str());
        return 1;
    }

    // 2. The print servers.
    Step(2, "starting " + std::to_string(Servers().size()) +
                " simulated print servers (RIDA V2 with Lumo 2, RIDA V1, raw ports) ...");
    std::string config = folder + "/servers.json";
    std::ofstream(config) << ServersConfig();
    SimProcess sim;
    if (!sim.Start({"--config", config, "--log", "jobs"}, &error)) {
        std::fprintf(stderr, "demo: the print servers did not start: %s\n", error.c_str());
        return 1;
    }
    std::map<std::string, const DemoServer*> ours;
    for (size_t i = 0; i < Servers().size(); ++i) {
        ours[sim.Address(i)] = &Servers()[i];
        std::printf("        %-12s at %-14s %s\n", Servers()[i].name.c_str(),
                    sim.Address(i).c_str(), Servers()[i].kind.c_str());
    }

    // 3. Discovery through the monitor's printer table and dispatchers.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeout);
    Step(3, std::string("discovering: broadcast pings for ") + seconds +
                " s through the monitor's printer table ...");
    auto discovery = std::make_unique<lumo::discovery::Discovery>();
    if (!discovery->Start(&error)) {
        std::fprintf(stderr, "demo: %s\n", error.c_str());
        return 1;
    }
    std::vector<FoundPrinter> found = discovery->Run(timeout, [](double elapsed, size_t count) {
        std::printf("        %g s: %zu answered\n", elapsed, count);
        std::fflush(stdout);
    });

    // 4. Each print server's device response, and the table.
    Step(4, "asking each RIDA V2 print server for its device response ...");
    // The names are those the print servers' alive messages carried.
    std::printf("\n%-12s %-14s %-5s %-5s %-4s %s\n", "NAME", "ADDRESS", "LUMO", "RIDA", "RAW",
                "DEVICE RESPONSE");
    int good = 0;
    std::vector<std::string> problems;
    std::map<std::string, bool> seen;
    for (const FoundPrinter& p : found) {
        auto server = ours.find(p.address);
        if (server == ours.end())
            continue; // not one of the demo's
        const DemoServer& s = *server->second;
        seen[p.address] = true;
        std::string device = "(none: RIDA V1 has no device request)";
        bool deviceOk = true;
        if (!p.ridaV1) {
            auto text = discovery->DeviceText(p.address);
            device = text ? *text : "(no answer)";
            deviceOk = text && *text == s.device;
        }
        std::string lumo = Version(p.lumoMajor, p.lumoMinor);
        bool ok = p.name == s.name && lumo == s.lumo && (p.ridaMajor == (s.rida == 1 ? 1 : 3)) &&
                  p.rawPort == s.rawPort && p.ridaV1 == (s.rida == 1) && deviceOk;
        std::printf("%-12s %-14s %-5s %-5s %-4d %s\n", p.name.c_str(), p.address.c_str(),
                    lumo.c_str(), Version(p.ridaMajor, p.ridaMinor).c_str(), p.rawPort,
                    device.c_str());
        if (ok)
            ++good;
        else
            problems.push_back(s.name + " was found otherwise than it was made");
    }
    for (auto& [address, server] : ours)
        if (!seen[address])
            problems.push_back(server->name + " at " + address + " did not answer");
    discovery.reset();
    std::printf("\nsummary: %d of %zu simulated print servers found with the right names, versions, "
                "raw ports and device responses\n\n",
                good, Servers().size());
    std::fflush(stdout);

    // 5.-8. Printing to the raw print servers through the spooler and the monitor.
    std::vector<lumo::demo::RawTarget> raw;
    for (size_t i = 0; i < Servers().size(); ++i)
        if (Servers()[i].rawPort != 0)
            raw.push_back({Servers()[i].name, sim.Address(i)});
    {
        lumo::demo::DemoPrinting printing(sim, raw, folder, kJobBytes);
        printing.Run(5, kSteps, &problems);
    }
    sim.Stop();
    for (const std::string& p : problems)
        std::printf("  problem: %s\n", p.c_str());
    if (keep)
        std::printf("the machine stays at %s\n", machine.c_str());
    std::printf("%s\n", problems.empty() ? "demo: done" : "demo: FAILED");
    return problems.empty() ? 0 : 1;
}
