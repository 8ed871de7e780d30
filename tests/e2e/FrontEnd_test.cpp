// The front end's contract as a person meets it: every command answers --help and
// --version, exits 0 on success, 1 when the operation fails and 2 on bad arguments with
// one clear line; ./lumo builds only what a command needs and shows how far it is.
#include "support/ChildProcess.h"
#include "support/TestMachine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

using lumo::test::Environment;
using lumo::test::ProgramResult;

namespace {

const std::string kVersion = std::string("lumo ") + LUMO_VERSION + "\n";

// A command line, its exit code and all it writes: on stdout for 0, else on stderr.
struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string text;
};

void ExpectEach(const std::vector<Case>& cases,
                const std::function<ProgramResult(const std::vector<std::string>&)>& run) {
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += " " + a;
        SCOPED_TRACE(line);
        ProgramResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_EQ(c.exitCode == 0 ? r.out : r.err, c.text);
    }
}

// The benchmarks (bench/NAME_bench.cpp) and fuzz targets (fuzz/NAME/FuzzMain.cpp) of the
// source tree, in the order of their names.
std::vector<std::string> BenchNames() {
    std::vector<std::string> names;
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(LUMO_SOURCE_DIR) + "/bench")) {
        std::string file = e.path().filename().string();
        if (file.size() > 10 && file.substr(file.size() - 10) == "_bench.cpp")
            names.push_back(file.substr(0, file.size() - 10));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FuzzTargets() {
    std::vector<std::string> names;
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(LUMO_SOURCE_DIR) + "/fuzz"))
        if (std::filesystem::exists(e.path() / "FuzzMain.cpp"))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

ProgramResult Cli(const std::vector<std::string>& args) {
    return lumo::test::RunProgram("lumo-cli", args);
}

ProgramResult Script(const std::vector<std::string>& args, const Environment& environment = {}) {
    return lumo::test::RunFile(std::string(LUMO_SOURCE_DIR) + "/lumo", args, environment);
}

TEST(FrontEnd, TheToolsExitCodesAndLines) {
    std::string folder = lumo::test::MakeTempFolder("cli");
    std::string missing = folder + "/missing.reg";
    ExpectEach(
        {
            {{},
             2,
             "lumo: name a command: machine, log, dbgview, reg, firewall, discover, spooler, "
             "spool, status (see --help)\n"},
            {{"frob"},
             2,
             "lumo: unknown command 'frob'; the commands are machine, log, dbgview, reg, "
             "firewall, discover, spooler, spool, status (see --help)\n"},
            {{"machine"}, 2, "lumo: machine: name a command: init, info, reboot (see --help)\n"},
            {{"machine", "frob"},
             2,
             "lumo: machine: unknown command 'frob'; the commands are init, info, reboot (see "
             "--help)\n"},
            {{"--version"}, 0, kVersion},
            {{"machine", "init", "--version"}, 0, kVersion},
            {{"reg", "--version"}, 0, kVersion},
            {{"log", "--version"}, 0, kVersion},
            {{"dbgview", "--version"}, 0, kVersion},
            {{"firewall", "--version"}, 0, kVersion},
            {{"discover", "--version"}, 0, kVersion},
            {{"status", "--version"}, 0, kVersion},
            {{"status"}, 2, "lumo: PORT is required (see --help)\n"},
            {{"status", "P", "--watch", "--interval", "0"},
             2,
             "lumo: --interval: '0' is not a number of seconds from 0.1 to 3600 (see --help)\n"},
            {{"dbgview", "--seconds", "0"},
             2,
             "lumo: --seconds: '0' is not a number of seconds from 0.001 to 1000000; leave "
             "--seconds out to watch until Ctrl-C (see --help)\n"},
            {{"dbgview", "--seconds", "-1"},
             2,
             "lumo: --seconds: '-1' is not a number of seconds from 0.001 to 1000000; leave "
             "--seconds out to watch until Ctrl-C (see --help)\n"},
            {{"log", "--lines", "-1"},
             2,
             "lumo: --lines: '-1' is not a number of records: a whole number, 0 (every record) "
             "or more (see --help)\n"},
            {{"discover", "--timeout", "0"},
             2,
             "lumo: --timeout: '0' is not a number of seconds from 0.1 to 3600 (see --help)\n"},
            {{"firewall", "--bogus"},
             2,
             "lumo: The following argument was not expected: --bogus (see --help)\n"},
            {{"reg", "import", folder}, 1, "ERROR: " + folder + " is a folder, not a file.\n"},
            {{"reg", "import", missing},
             1,
             "ERROR: Error opening the file " + missing + ": No such file or directory.\n"},
            {{"machine", "init", "--timescale", "0"},
             2,
             "lumo: --timescale '0' is not a number from 0.001 to 1000\n"},
            {{"machine", "init", "--timescale", "-5"},
             2,
             "lumo: --timescale '-5' is not a number from 0.001 to 1000\n"},
            {{"machine", "init", "--timescale", "5000"},
             2,
             "lumo: --timescale '5000' is not a number from 0.001 to 1000\n"},
            {{"machine", "init", "--timescale", "stod"},
             2,
             "lumo: --timescale 'stod' is not a number from 0.001 to 1000\n"},
            {{"machine", "init", "--elevation", "maybe"},
             2,
             "lumo: --elevation 'maybe' is neither yes nor no\n"},
        },
        Cli);
}

// A bad machine.conf stops every tool with its line, and init mends the settings it is
// given, but no other bad line.
TEST(FrontEnd, ABadMachineFileIsToldWithItsLineAndInitMendsIt) {
    std::string conf = lumo::test::MachineFolder() + "/machine.conf";
    ASSERT_EQ(Cli({"machine", "init", "--timescale", "4"}).exitCode, 0);
    std::string text;
    {
        std::ifstream in(conf);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    size_t at = text.find("timescale=4\n");
    ASSERT_NE(at, std::string::npos) << text;
    int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    text.replace(at, 12, "timescale=5000\n");
    std::ofstream(conf, std::ios::trunc) << text;

    std::string told = "lumo: " + conf + ":" + std::to_string(line) +
                       ": timescale '5000' is not a number from 0.001 to 1000\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"machine", "info"}, {"reg", "query", "HKLM"}}) {
        ProgramResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err, told);
        EXPECT_EQ(r.out, "") << "nothing runs on the defaults instead";
    }
    ProgramResult r = Cli({"machine", "init", "--os", "vista"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, told.substr(0, told.size() - 1) + "; mend or remove that line\n");
    ASSERT_EQ(Cli({"machine", "init", "--timescale", "3"}).exitCode, 0);
    r = Cli({"machine", "info"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("time scale:     3\n"), std::string::npos) << r.out;
}

// A build folder that stands in for the real one: each target writes a program that tells
// its name and arguments, a test passes and another fails, so the front end's choices are
// seen without building the project inside its own test.
std::string FakeBuild() {
    static int theCount = 0;
    std::string dir = lumo::test::MakeTempFolder("fake-build-" + std::to_string(++theCount));
    std::ofstream ninja(dir + "/build.ninja");
    ninja << "rule program\n"
             "  command = mkdir -p out && printf '#!/bin/sh\\necho $name \"$$@\"\\n' > $out && "
             "chmod +x $out\n"
             "  description = Making $out\n";
    std::string all;
    for (const char* name :
         {"lumo-cli", "lumo-demo", "printserver", "Log_bench", "Sync_bench", "e2e_tests"}) {
        ninja << "build out/" << name << ": program\n  name = " << name << "\n"
              << "build " << name << ": phony out/" << name << "\n";
        all += std::string(" out/") + name;
    }
    ninja << "build all: phony" << all << "\ndefault all\n";
    std::ofstream(dir + "/CTestTestfile.cmake") << "add_test(Fake.Passes /bin/true)\n"
                                                   "add_test(Fake.Fails /bin/false)\n";
    return dir;
}

std::set<std::string> Built(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/out", ec))
        names.insert(e.path().filename().string());
    return names;
}

TEST(FrontEnd, TheFrontEndsExitCodesAndLines) {
    std::string tools = "(./lumo --help lists them)";
    ExpectEach(
        {
            {{}, 2, "lumo: name a command " + tools + "\n"},
            {{"frob"}, 2, "lumo: unknown command 'frob' (see ./lumo --help)\n"},
            {{"--version"}, 0, kVersion},
            {{"net", "--bogus"},
             2,
             "lumo: net: unknown option --bogus; usage: ./lumo net -- CMD [ARGS...]\n"},
            {{"build", "--bogus"},
             2,
             "lumo: build: unknown option --bogus; usage: ./lumo build [--asan | --tsan]\n"},
            {{"fuzz", "nosuch"},
             2,
             "lumo: fuzz: no target nosuch; the targets are " + Joined(FuzzTargets()) + "\n"},
            {{"bench", "NoSuch"},
             2,
             "lumo: bench: no benchmark NoSuch (they are: " + Joined(BenchNames()) + ")\n"},
            {{"test", "--version"}, 0, kVersion},
            {{"build", "--version"}, 0, kVersion},
            {{"demo", "--version"}, 0, kVersion},
            {{"net", "--version"}, 0, kVersion},
            {{"bench", "--version"}, 0, kVersion},
            {{"fuzz", "--version"}, 0, kVersion},
            {{"printserver", "--version"}, 0, kVersion},
        },
        [](const std::vector<std::string>& args) { return Script(args); });
}

// What exists is what the help lists: every bench/NAME_bench.cpp and every fuzz target's
// folder.
TEST(FrontEnd, BenchAndFuzzHelpListWhatExists) {
    std::string bench = Script({"bench", "--help"}).out, fuzz = Script({"fuzz", "--help"}).out;
    std::vector<std::string> benches = BenchNames(), targets = FuzzTargets();
    for (const std::string& name : benches)
        EXPECT_NE(bench.find("\n  " + name + " "), std::string::npos) << name << "\n" << bench;
    for (const std::string& name : targets)
        EXPECT_NE(fuzz.find("\n  " + name + " "), std::string::npos) << name << "\n" << fuzz;
    EXPECT_FALSE(benches.empty());
    EXPECT_FALSE(targets.empty());
}

// Every command of lumo-cli is one the front end hands on.
TEST(FrontEnd, TheFrontEndHandsOnEveryCommandOfTheTools) {
    std::string help = Cli({"--help"}).out;
    size_t at = help.find("Subcommands:\n");
    ASSERT_NE(at, std::string::npos) << help;
    std::istringstream lines(help.substr(at + 13));
    size_t commands = 0;
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::string name = line.substr(line.find_first_not_of(' '));
        name = name.substr(0, name.find(' '));
        ++commands;
        ProgramResult r = Script({name, "--version"});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    }
    EXPECT_GT(commands, 0u);
}

// A command builds what it runs and nothing else, and the build shows its steps; the
// test command refuses a selection that matches no test and fails with 1 when a test
// fails.
TEST(FrontEnd, EachCommandBuildsOnlyWhatItRunsAndShowsHowFar) {
    struct Run {
        std::vector<std::string> args;
        std::set<std::string> built;
        std::string said; // the program's own line
    } runs[] = {
        {{"discover", "--json"}, {"lumo-cli"}, "lumo-cli discover --json\n"},
        {{"reg", "query", "HKLM"}, {"lumo-cli"}, "lumo-cli reg query HKLM\n"},
        {{"printserver", "--count", "2"}, {"printserver"}, "printserver --count 2\n"},
        {{"demo", "--keep"}, {"lumo-demo"}, "lumo-demo --keep\n"},
        {{"bench", "Log"}, {"Log_bench"}, "Log_bench\n"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.args[0]);
        std::string dir = FakeBuild();
        ProgramResult r = Script(run.args, {{"LUMO_BUILD", dir}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Built(dir), run.built);
        EXPECT_NE(r.out.find(run.said), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("lumo: building " + dir + " (" + *run.built.begin() +
                             ") ...\n[1/1] Making out/" + *run.built.begin() + "\n"),
                  std::string::npos)
            << r.err;
    }

    std::string dir = FakeBuild();
    ProgramResult r = Script({"build"}, {{"LUMO_BUILD", dir}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Built(dir).size(), 6u);
    EXPECT_NE(r.err.find("lumo: building " + dir + " ...\n[1/6] Making out/"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n[6/6] Making out/"), std::string::npos) << r.err;
    r = Script({"build"}, {{"LUMO_BUILD", dir}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "") << "nothing to build, nothing said";

    r = Script({"test", "--quick", "-R", "^NoSuchTest$"}, {{"LUMO_BUILD", dir}});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_EQ(r.err, "lumo: test: no test matches -R ^NoSuchTest$ (cd " + dir +
                         " && ctest -N lists the tests)\n");
    r = Script({"test", "--quick", "-R", "Fake.Passes"}, {{"LUMO_BUILD", dir}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    r = Script({"test", "--quick", "-R", "Fake.Fails"}, {{"LUMO_BUILD", dir}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("lumo: tests failed (normal)\n"), std::string::npos) << r.err;
}

} // namespace
