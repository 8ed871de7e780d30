// lumo status PORT [--watch] [--interval S] [--count N] [--json]: what the running
// monitor holds of the printer of one of its ports: the print session, the printer's
// state, the flow control's figures and every cached answer with its age. It asks the
// monitor itself, through its control endpoint, so that it shows the cache the spooler's
// jobs print with (a monitor loaded into this tool would have a cache of its own).
#include "Command.h"
#include "ipc/RpcClient.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoStatusReport.h"
#include "monitor/PMInstanceAPI.h"
#include "winhost/text.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

namespace lumo::cli {
namespace {

using PmDll::Net::Lumo::LumoStatusReport;

// The cached bytes a table line shows at most.
constexpr size_t kShownBytes = 24;

std::atomic<bool> theStop{false};

std::string Hex(const std::vector<BYTE>& theBytes, size_t aMost) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < theBytes.size() && i < aMost; ++i) {
        std::snprintf(byte, sizeof byte, "%s%02x", i ? " " : "", theBytes[i]);
        text += byte;
    }
    if (theBytes.size() > aMost)
        text += " ...";
    return text;
}

std::string Byte(BYTE aValue) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", aValue);
    return text;
}

std::string Seconds(int32_t aValue) {
    return aValue < 0 ? "-" : std::to_string(aValue) + " s ago";
}

// The monitor's report of the port, or none with the reason.
bool Fetch(const std::string& aPort, LumoStatusReport& aReport, std::string& aWhy) {
    Zorvik::Buf::DataStreamBuffer in, out;
    in.PutString(winhost::Utf8ToAnsi(aPort));
    int32_t result = Zorvik::Com::RpcClient(PmDll::Api::PMInstanceAPI::ServerName())
                         .CallRemote("LumoStatus", in, out);
    if (result == 1722) {
        aWhy = "no monitor answers on this machine (is the spooler running with it?)";
        return false;
    }
    if (result == 1708) {
        aWhy = "the running monitor cannot report its printers' state (an older module?)";
        return false;
    }
    out.Rewind();
    if (result != 0 || !aReport.Read(out)) {
        aWhy = "the monitor's answer broke off (" + std::to_string(result) + ")";
        return false;
    }
    return true;
}

void PrintTable(const LumoStatusReport& r) {
    std::printf("port %s, printer %s at %s\n", winhost::AnsiToUtf8(r.port).c_str(),
                winhost::AnsiToUtf8(r.identity).c_str(), r.address.c_str());
    if (r.result == LumoStatusReport::kNoPrinter) {
        std::printf("no document has started on the port yet: nothing is known\n");
        return;
    }
    std::printf("session %s, printer-control V%d, RIDA V%d; language monitor %s, print "
                "server %s\n",
                r.session.c_str(), r.lumoV1 ? 1 : 2, r.ridaV1 ? 1 : 2,
                Seconds(r.sinceLanguageMonitor).c_str(), Seconds(r.sinceContact).c_str());
    std::printf("status %s, aux %s, changed %s, error %s\n", Byte(r.status).c_str(),
                Byte(r.auxStatus).c_str(), Byte(r.changedStatus).c_str(),
                r.errorPending ? (Byte(r.errorCode) + " pending").c_str() : "none pending");
    if (r.ridaV1)
        std::printf("room %lld bytes (size reported %u)\n", static_cast<long long>(r.room),
                    r.receiveSize);
    else
        std::printf("free blocks %d\n", r.freeBlocks);
    std::printf("%-4s %-30s %5s %7s %8s %-8s %s\n", "CODE", "COMMAND", "BYTES", "AGE", "PI", "TIME",
                "ANSWER");
    for (const LumoStatusReport::Entry& e : r.entries) {
        char code[8];
        std::snprintf(code, sizeof code, "%04x", e.code);
        std::printf("%-4s %-30s %5zu %6ds %8d %-8s %s\n", code,
                    PmDll::Net::Lumo::LumoCmd::Name(e.code), e.bytes.size(), e.ageSeconds,
                    e.packetIndex, e.timeText.c_str(), Hex(e.bytes, kShownBytes).c_str());
    }
    std::printf("%zu cached answer%s\n", r.entries.size(), r.entries.size() == 1 ? "" : "s");
}

void PrintJson(const LumoStatusReport& r) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const LumoStatusReport::Entry& e : r.entries)
        entries.push_back({{"code", e.code},
                           {"command", e.command},
                           {"age_s", e.ageSeconds},
                           {"pi", e.packetIndex},
                           {"time", e.timeText},
                           {"hex", Hex(e.bytes, e.bytes.size())}});
    nlohmann::ordered_json line = {{"port", winhost::AnsiToUtf8(r.port)},
                                   {"identity", winhost::AnsiToUtf8(r.identity)},
                                   {"address", r.address},
                                   {"printer", r.result != LumoStatusReport::kNoPrinter},
                                   {"session", r.session},
                                   {"lumo", r.lumoV1 ? 1 : 2},
                                   {"rida", r.ridaV1 ? 1 : 2},
                                   {"since_language_monitor_s", r.sinceLanguageMonitor},
                                   {"since_contact_s", r.sinceContact},
                                   {"status", r.status},
                                   {"aux", r.auxStatus},
                                   {"changed", r.changedStatus},
                                   {"error_pending", r.errorPending},
                                   {"error", r.errorCode},
                                   {"free_blocks", r.freeBlocks},
                                   {"room", r.room},
                                   {"receive_size", r.receiveSize},
                                   {"entries", entries}};
    std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
}

int Status(const std::string& aPort, bool isWatching, double anInterval, int aCount, bool asJson) {
    if (!RequireMachine())
        return kFailed;
    std::signal(SIGINT, [](int) { theStop = true; });
    std::signal(SIGTERM, [](int) { theStop = true; });
    bool terminal = isatty(STDOUT_FILENO) && !asJson;
    int frames = isWatching ? aCount : 1;
    for (int frame = 0; frames == 0 || frame < frames; ++frame) {
        LumoStatusReport report;
        std::string why;
        if (!Fetch(aPort, report, why)) {
            Fail(why);
            return kFailed;
        }
        if (report.result == LumoStatusReport::kNoPort) {
            Fail("the monitor has no port '" + aPort + "'");
            return kFailed;
        }
        if (isWatching && terminal)
            std::printf("\x1b[H\x1b[2J");
        else if (frame > 0 && !asJson)
            std::printf("\n");
        if (asJson)
            PrintJson(report);
        else
            PrintTable(report);
        std::fflush(stdout);
        if (!isWatching || (frames != 0 && frame + 1 >= frames))
            break;
        // Real time, in short steps: an interrupt ends the watch at once.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(anInterval);
        while (!theStop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (theStop)
            break;
    }
    return kOk;
}

std::string thePort;
bool theWatch = false;
double theInterval = 1;
int theCount = 0;
bool theStatusJson = false;

} // namespace

void AddStatusCommands(CLI::App& app) {
    auto* status = app.add_subcommand(
        "status", "the state of a port's printer as the running monitor's cache holds it "
                  "(the age of each answer); --watch shows it live");
    status->add_option("PORT", thePort, "the port's name, as the spooler knows it")->required();
    status->add_flag("--watch", theWatch, "show it again and again, until interrupted");
    status
        ->add_option("--interval", theInterval,
                     "seconds between two looks with --watch: 0.1 to 3600 (default 1)")
        ->check(NumberIn(0.1, 3600, false, "is not a number of seconds from 0.1 to 3600"));
    status
        ->add_option("--count", theCount,
                     "looks with --watch: 1 to 1000000, or 0 for no end (default 0)")
        ->check(NumberIn(0, 1000000, true, "is not a whole number from 0 to 1000000"));
    status->add_flag("--json", theStatusJson, "one JSON object a look");
    status->callback([] {
        Run([] { return Status(thePort, theWatch, theInterval, theCount, theStatusJson); });
    });
}

} // namespace lumo::cli
