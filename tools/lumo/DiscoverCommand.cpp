// lumo discover [--timeout S] [--json]: the print servers that answer a broadcast ping,
// found through the monitor's own printer table and dispatchers.
#include "Command.h"
#include "Discovery.h"
#include "winhost/text.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace lumo::cli {
namespace {

std::string Version(int aMajor, int aMinor) {
    return std::to_string(aMajor) + "." + std::to_string(aMinor);
}

// A print server's name as the terminal may show it: its control characters, C0 and C1
// (which a hostile print server could send to steer the terminal), as '?'.
std::string Printable(const std::string& aName) {
    std::string text = winhost::AnsiToUtf8(aName), out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += '?';
            ++i;
        } else {
            out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        }
    }
    return out;
}

void PrintTable(const std::vector<discovery::FoundPrinter>& thePrinters) {
    std::printf("%-20s %-20s %-20s %-6s %-6s %s\n", "IDENTITY", "ADDRESS", "NAME", "LUMO", "RIDA",
                "RAW PORT");
    for (const discovery::FoundPrinter& p : thePrinters)
        std::printf("%-20s %-20s %-20s %-6s %-6s %d\n", p.identity.c_str(), p.address.c_str(),
                    Printable(p.name).c_str(), Version(p.lumoMajor, p.lumoMinor).c_str(),
                    Version(p.ridaMajor, p.ridaMinor).c_str(), p.rawPort);
}

void PrintJson(const std::vector<discovery::FoundPrinter>& thePrinters) {
    for (const discovery::FoundPrinter& p : thePrinters) {
        nlohmann::ordered_json line = {{"identity", p.identity},
                                       {"address", p.address},
                                       {"name", winhost::AnsiToUtf8(p.name)},
                                       {"lumo", Version(p.lumoMajor, p.lumoMinor)},
                                       {"rida", Version(p.ridaMajor, p.ridaMinor)},
                                       {"raw_port", p.rawPort}};
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << "\n";
    }
}

int Discover(double aTimeout, bool asJson) {
    if (!RequireMachine())
        return kFailed;
    std::string refusal;
    if (!discovery::MayBroadcast("discover", &refusal)) {
        Fail(refusal);
        return kFailed;
    }
    discovery::Discovery discovery;
    std::string error;
    if (!discovery.Start(&error)) {
        Fail(error);
        return kFailed;
    }
    std::fprintf(stderr, "lumo: broadcasting pings for %g s ...\n", aTimeout);
    auto found = discovery.Run(aTimeout, [](double elapsed, size_t count) {
        std::fprintf(stderr, "lumo: %g s, %zu answered\n", elapsed, count);
    });
    if (asJson) {
        PrintJson(found);
    } else {
        PrintTable(found);
        std::printf("%zu print server%s answered\n", found.size(), found.size() == 1 ? "" : "s");
    }
    std::fflush(stdout);
    return kOk;
}

double theTimeout = 3;
bool theJson = false;

} // namespace

void AddDiscoverCommands(CLI::App& app) {
    auto* discover = app.add_subcommand(
        "discover", "find the print servers on the network through the monitor's own printer "
                    "table (inside ./lumo net, or on a machine with network=open)");
    discover
        ->add_option("--timeout", theTimeout,
                     "how long to listen, in seconds: 0.1 to 3600 (default 3)")
        ->check(NumberIn(0.1, 3600, false, "is not a number of seconds from 0.1 to 3600"));
    discover->add_flag("--json", theJson,
                       "one JSON object a line: identity, address, name, lumo, rida, raw_port");
    discover->callback([] { Run([] { return Discover(theTimeout, theJson); }); });
}

} // namespace lumo::cli
