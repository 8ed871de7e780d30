// lumo discover as a person uses it: the print servers of every kind that answer, as a
// table and as JSON lines, and the refusal outside a private network.
#include "Discovery.h"
#include "SimProcess.h"
#include "support/ChildProcess.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"
#include "winhost/hosted.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace {

using lumo::printserver::SimProcess;
using lumo::test::ProgramResult;
using lumo::test::StartSimulator;

TEST(DiscoverTool, ListsEveryKindOfPrintServerAsJsonLines) {
    SimProcess v2, v1, raw;
    ASSERT_TRUE(StartSimulator(
        v2, {"--name", "OFFICE-V2", "--set", R"({"lumo_protocol":"2.1","rida_minor":2})"}));
    ASSERT_TRUE(StartSimulator(v1, {"--rida", "1", "--set", R"({"v1_ports":["LPT1","LPT2"]})"}));
    ASSERT_TRUE(StartSimulator(raw, {"--raw-port", "9100", "--name", "Raw room 2", "--set",
                                     R"({"lumo_protocol":"2.0"})"}));
    ProgramResult r =
        lumo::test::RunProgram("lumo-cli", {"discover", "--json", "--timeout", "1.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Other tests' print servers may answer too: only ours are compared.
    std::map<std::string, std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        auto j = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (auto& [key, value] : j.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"identity", "address", "name", "lumo", "rida",
                                                  "raw_port"}));
        EXPECT_TRUE(j["raw_port"].is_number());
        lines[j["address"]] = line;
    }
    auto expect = [&](SimProcess& sim, const std::string& rest) {
        std::string a = sim.Address(0);
        EXPECT_EQ(lines[a], R"({"identity":")" + a + R"(","address":")" + a + "\"," + rest);
    };
    // The names as the alive messages carry them (a V1 server's port names), and a RIDA
    // V2 server's version as it reports it (major 3 on the wire).
    expect(v2, R"("name":"OFFICE-V2","lumo":"2.1","rida":"3.2","raw_port":0})");
    expect(v1, R"("name":"LPT1,LPT2","lumo":"1.0","rida":"1.1","raw_port":0})");
    expect(raw, R"("name":"Raw room 2","lumo":"2.0","rida":"3.0","raw_port":9100})");
    for (SimProcess* sim : {&v2, &v1, &raw})
        EXPECT_EQ(sim->Stop(), 0);
}

// A column of its own for every field, whatever a print server puts into its name.
std::string Row(const std::vector<std::string>& theFields) {
    std::string row;
    for (size_t i = 0; i < theFields.size(); ++i) {
        std::string field = theFields[i];
        if (i + 1 < theFields.size())
            field.resize(std::max<size_t>(field.size(), i < 3 ? 20 : 6), ' ');
        row += field + (i + 1 < theFields.size() ? " " : "\n");
    }
    return row;
}

TEST(DiscoverTool, TheTableNamesWhatWasFoundAndTheMonitorKeyStaysUntouched) {
    // A machine of UTF-8 texts, whose names may carry the terminal's C1 controls too.
    winhost::hosted::MachineConfig config;
    config.codePage = 65001;
    lumo::test::ConfigureMachine(config);
    SimProcess sim, hostile;
    ASSERT_TRUE(StartSimulator(
        sim, {"--raw-port", "9100", "--name", "LAB-RAW", "--set", R"({"rida_minor":5})"}));
    ASSERT_TRUE(StartSimulator(hostile, {"--name", "EVIL\x1b[2J\xC2\x9B"
                                                   "2J"}));
    ProgramResult r = lumo::test::RunProgram("lumo-cli", {"discover", "--timeout", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(Row({"IDENTITY", "ADDRESS", "NAME", "LUMO", "RIDA", "RAW PORT"})),
              std::string::npos)
        << r.out;
    std::string a = sim.Address(0), b = hostile.Address(0);
    EXPECT_NE(r.out.find(Row({a, a, "LAB-RAW", "2.1", "3.5", "9100"})), std::string::npos) << r.out;
    // Control characters of a name never reach the terminal.
    EXPECT_NE(r.out.find(Row({b, b, "EVIL?[2J?2J", "2.1", "3.0", "0"})), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("print servers answered\n"), std::string::npos);
    EXPECT_NE(r.err.find("broadcasting pings for 1 s"), std::string::npos) << r.err;
    // Neither the monitor's key nor the scratch key is left in the registry.
    ProgramResult monitor = lumo::test::RunProgram(
        "lumo-cli", {"reg", "query", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors"});
    EXPECT_NE(monitor.exitCode, 0);
    ProgramResult scratch =
        lumo::test::RunProgram("lumo-cli", {"reg", "query", "HKCU\\Software\\VELK\\LUMO Discover"});
    EXPECT_EQ(scratch.out.find("LUMO Discover\\"), std::string::npos) << scratch.out;
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DiscoverTool, RefusesToBroadcastFromTheComputersOwnNetwork) {
    // The namespace test, told that this process's namespace is the computer's own.
    std::string probe = lumo::test::MakeTempFolder("probe") + "/ns";
    std::ofstream(probe) << "x";
    winhost::hosted::SetNetworkNamespaceProbe(probe, probe);
    std::string refusal;
    EXPECT_FALSE(lumo::discovery::MayBroadcast("discover", &refusal));
    EXPECT_EQ(refusal.find('\n'), std::string::npos);
    EXPECT_NE(refusal.find("./lumo net -- ./lumo discover"), std::string::npos) << refusal;
    winhost::hosted::SetNetworkNamespaceProbe("", "");
    EXPECT_TRUE(lumo::discovery::MayBroadcast("discover", &refusal));
}

TEST(DiscoverTool, BadArgumentsAreRefusedWithExitCode2) {
    ProgramResult r = lumo::test::RunProgram("lumo-cli", {"discover", "--timeout", "soon"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--timeout"), std::string::npos) << r.err;
}

} // namespace
