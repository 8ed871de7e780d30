// printserver: simulated print servers for the tests, the demo and the benchmarks.
// Run inside ./lumo net; see docs/printserver.md for the events and the commands.
#include "Simulator.h"
#include "winhost/clock.h"
#include "winhost/hosted.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumo::printserver {
namespace {

constexpr int kOk = 0, kFailed = 1, kBadArguments = 2;

const char* kDescription =
    R"(Simulated print servers (RIDA V1/V2 with their Lumo printers, raw TCP).

Every server takes an address of its own on the LAN interface (lan1; the first free
one from 198.18.0.10 on, unless named), answers pings, status and device requests on
UDP 10260, broadcasts alive messages, and takes print sessions on TCP 10260 and raw
jobs on its raw port. It runs only inside a private network: ./lumo net -- ...

Events (JSON lines) go to standard output or --events FILE; the first event once every
server is bound is {"ev":"ready",...} (and "ready" alone on standard output when the
events go to a file). Commands (JSON lines) come on --control SOCKET or, with --stdin,
on standard input. docs/printserver.md describes both.

Examples:
  ./lumo net -- ./lumo printserver --count 3
  ./lumo net -- ./lumo printserver --config servers.json --control /tmp/ps.sock
  ./lumo printserver ctl /tmp/ps.sock '{"cmd":"status"}')";

std::string ExpandName(std::string name, size_t index) {
    size_t at = name.find("{i}");
    if (at != std::string::npos)
        name.replace(at, 3, std::to_string(index));
    return name;
}

bool LoadConfig(const std::string& path, ServerConfig* defaults, nlohmann::ordered_json* file,
                std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    try {
        *file = nlohmann::ordered_json::parse(in);
    } catch (const nlohmann::ordered_json::exception& e) {
        *error = path + ": not JSON: " + e.what();
        return false;
    }
    if (!file->is_object()) {
        *error = path + ": must be an object with \"defaults\", \"servers\" and/or \"count\"";
        return false;
    }
    for (auto it = file->begin(); it != file->end(); ++it)
        if (it.key() != "defaults" && it.key() != "servers" && it.key() != "count") {
            *error = path + ": unknown key " + it.key();
            return false;
        }
    if (file->contains("defaults") && !ApplyJson((*file)["defaults"], defaults, false, error)) {
        *error = path + ": defaults: " + *error;
        return false;
    }
    return true;
}

int RunControlClient(const std::string& path, const std::string& line) {
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        std::cerr << "printserver: control socket path too long\n";
        return kBadArguments;
    }
    std::memcpy(a.sun_path, path.c_str(), path.size());
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::cerr << "printserver: cannot reach " << path << ": " << std::strerror(errno) << "\n";
        return kFailed;
    }
    std::string out = line + "\n";
    if (send(fd.Get(), out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        std::cerr << "printserver: cannot send the command\n";
        return kFailed;
    }
    std::string reply;
    char buf[4096];
    while (reply.find('\n') == std::string::npos) {
        ssize_t n = recv(fd.Get(), buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    std::cout << reply;
    try {
        return nlohmann::ordered_json::parse(reply).value("ok", false) ? kOk : kFailed;
    } catch (const nlohmann::ordered_json::exception&) {
        std::cerr << "printserver: no reply\n";
        return kFailed;
    }
}

} // namespace
} // namespace lumo::printserver

int main(int argc, char** argv) {
    using namespace lumo::printserver;
    CLI::App app{kDescription, "printserver"};
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("printserver ") + LUMO_VERSION);

    size_t count = 0;
    std::string configPath, setJson, name = "LUMO-{i}", logLevel = "all", first = "198.18.0.10";
    int rida = 0;
    int rawPort = -1;
    double aliveInterval = -1, spread = -1;
    SimOptions options;
    app.add_option("--count,-n", count,
                   "number of print servers made from the defaults (default 1 without --config)")
        ->check(CLI::Range(1, 10000));
    app.add_option("--config,-c", configPath,
                   "JSON file: {\"defaults\":{...}, \"servers\":[{...}], \"count\":N}")
        ->check(CLI::ExistingFile);
    app.add_option("--first", first,
                   "first address tried for servers without one (default 198.18.0.10)");
    app.add_option("--rida", rida, "RIDA version of the servers made from the defaults")
        ->check(CLI::IsMember({1, 2}));
    CLI::Option* nameOption = app.add_option(
        "--name", name, "name of the servers made from the defaults; {i} is the server's index");
    app.add_option("--raw-port", rawPort,
                   "raw TCP port reported and served (0: print through RIDA)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--alive-interval", aliveInterval,
                   "machine ms between unsolicited alive broadcasts (0: none; default 30000)")
        ->check(CLI::Range(0.0, 86400000.0));
    app.add_option("--spread", spread, "answers to broadcasts spread over this many machine ms")
        ->check(CLI::Range(0.0, 600000.0));
    app.add_option("--set", setJson,
                   "JSON object of server settings applied to the defaults, e.g. "
                   "'{\"faults\":{\"silent\":true}}'");
    app.add_option("--events,-e", options.eventsPath,
                   "where the JSON-lines events go (default -: standard output)");
    app.add_option("--log", logLevel,
                   "all: every datagram and session message; jobs: sessions and jobs; none")
        ->check(CLI::IsMember({"all", "jobs", "none"}));
    app.add_flag("--log-data", options.logData, "also an event per print data message");
    app.add_option("--control", options.controlPath, "Unix socket for commands (JSON lines)");
    app.add_flag("--stdin", options.stdinControl,
                 "read commands from standard input; its end stops the simulator");
    app.add_option("--sink-dir", options.sinkFolder,
                   "write every job's data to a file in this folder")
        ->check(CLI::ExistingDirectory);
    app.add_option("--interface", options.interfaceName,
                   "LAN interface the addresses go on (default lan1)");
    app.add_flag("--reuse-addresses", options.reuseAddresses,
                 "take named addresses that are already on the interface");
    app.add_option("--duration", options.durationMs,
                   "stop after this many machine ms (0: run until stopped)")
        ->check(CLI::Range(0.0, 1e12));

    std::string ctlPath, ctlCommand;
    CLI::App* ctl =
        app.add_subcommand("ctl", "send one command to a running simulator and print its reply");
    ctl->add_option("socket", ctlPath, "the simulator's --control socket")->required();
    ctl->set_version_flag("--version", std::string("printserver ") + LUMO_VERSION);
    ctl->add_option("command", ctlCommand,
                    "the command, a JSON object such as '{\"cmd\":\"status\"}'")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "printserver: " << e.what() << " (see --help)\n";
        return kBadArguments;
    }
    if (ctl->parsed())
        return RunControlClient(ctlPath, ctlCommand);

    // Settings: built in, then the file's defaults, then the command line, then each
    // server of the file.
    ServerConfig defaults;
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    std::string error;
    if (!configPath.empty() && !LoadConfig(configPath, &defaults, &file, &error)) {
        std::cerr << "printserver: " << error << "\n";
        return kBadArguments;
    }
    if (nameOption->count())
        defaults.name = name;
    if (rida)
        defaults.rida = rida;
    if (rawPort >= 0)
        defaults.rawPort = static_cast<uint16_t>(rawPort);
    if (aliveInterval >= 0)
        defaults.aliveIntervalMs = aliveInterval;
    if (spread >= 0)
        defaults.spreadMs = spread;
    if (!setJson.empty()) {
        try {
            if (!ApplyJson(nlohmann::ordered_json::parse(setJson), &defaults, false, &error)) {
                std::cerr << "printserver: --set: " << error << "\n";
                return kBadArguments;
            }
        } catch (const nlohmann::ordered_json::exception& e) {
            std::cerr << "printserver: --set: not JSON: " << e.what() << "\n";
            return kBadArguments;
        }
    }
    if (file.contains("servers")) {
        if (!file["servers"].is_array() || file["servers"].size() > 10000) {
            std::cerr << "printserver: " << configPath
                      << ": servers must be a list of at most 10000\n";
            return kBadArguments;
        }
        for (const auto& entry : file["servers"]) {
            ServerConfig c = defaults;
            if (!ApplyJson(entry, &c, false, &error)) {
                std::cerr << "printserver: " << configPath << ": server " << options.servers.size()
                          << ": " << error << "\n";
                return kBadArguments;
            }
            options.servers.push_back(c);
        }
    }
    if (count == 0 && file.contains("count")) {
        if (!file["count"].is_number_unsigned() || file["count"].get<size_t>() > 10000) {
            std::cerr << "printserver: " << configPath << ": count must be 0..10000\n";
            return kBadArguments;
        }
        count = file["count"].get<size_t>();
    }
    if (count == 0 && options.servers.empty())
        count = 1;
    if (options.servers.size() + count > 10000) {
        std::cerr << "printserver: at most 10000 print servers\n";
        return kBadArguments;
    }
    for (size_t i = 0; i < count; ++i)
        options.servers.push_back(defaults);
    for (size_t i = 0; i < options.servers.size(); ++i)
        options.servers[i].name =
            ExpandName(options.servers[i].name.empty() ? name : options.servers[i].name, i);
    options.firstAddress = first;
    options.level = logLevel == "all"    ? EventLog::Level::All
                    : logLevel == "jobs" ? EventLog::Level::Jobs
                                         : EventLog::Level::None;

    // Broadcasts from the computer's own network would reach a real LAN.
    std::string reason;
    if (winhost::hosted::InComputersNetworkNamespace(&reason)) {
        std::cerr << "printserver: refusing to run outside a private network (" << reason
                  << "); run it inside ./lumo net -- ...\n";
        return kFailed;
    }
    // The machine's clock paces every server: a bad machine.conf is no clock to run on.
    winhost::hosted::MachineConfig machine;
    if (!winhost::hosted::EnsureMachine(&error) ||
        !winhost::hosted::ReadConfig(winhost::hosted::MachineRoot(), &machine, &error)) {
        std::cerr << "printserver: " << error << "\n";
        return kFailed;
    }
    options.timeScale = winhost::GetTimeScale();
    Simulator simulator(std::move(options));
    return simulator.Run();
}
