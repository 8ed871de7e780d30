// ./lumo spooler and ./lumo spool as a person and a script use them, on the test machine
// with the counting test monitor: the service started, asked after and stopped; monitors,
// ports, printers and jobs as tables and as JSON; a file printed with its progress; cancel
// and restart; the exit codes of failures and of bad arguments.
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/handle.h"
#include "winhost/hosted.h"
#include "winhost/sync.h"
#include "winhost/system.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

using lumo::test::ProgramResult;

namespace {

const char* kMonitorKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Counting";

ProgramResult Lumo(const std::vector<std::string>& args, bool ordinary = false) {
    return lumo::test::RunProgram("lumo-cli", args, "", ordinary);
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

class SpoolTool : public testing::Test {
protected:
    SpoolTool() { lumo::test::UseTimeScale(20); }

    void SetUp() override {
        myOutput = lumo::test::MakeTempFolder("countmon");
        char system[260];
        UINT length = winhost::GetSystemDirectoryA(system, sizeof system);
        std::filesystem::copy_file(lumo::test::BuildOutput("COUNTMON.DLL"),
                                   lumo::test::HostPath(std::string(system, length)) +
                                       "/COUNTMON.DLL");
        Reg({"reg", "add", kMonitorKey, "/v", "Output", "/d", myOutput, "/f"});
        Reg({"reg", "add", kMonitorKey, "/v", "Ports", "/d", "COUNT1:;COUNT2:", "/f"});
    }
    void TearDown() override { Lumo({"spooler", "stop"}); }

    void Reg(const std::vector<std::string>& args) {
        ProgramResult r = Lumo(args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    std::string myOutput;
};

} // namespace

TEST_F(SpoolTool, TheServiceIsStartedAskedAfterAndStopped) {
    ProgramResult r = Lumo({"spooler", "status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "spooler: not running\n");
    r = Lumo({"spool", "printers"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The RPC server is unavailable."), std::string::npos) << r.err;
    r = Lumo({"spooler", "start"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("spooler started (pid "), std::string::npos) << r.out;
    EXPECT_EQ(Lumo({"spooler", "start"}).exitCode, 0) << "runs already: nothing to do";
    r = Lumo({"spooler", "status", "--json"});
    EXPECT_EQ(r.exitCode, 0);
    auto status = nlohmann::json::parse(r.out);
    EXPECT_EQ(status["running"], true);
    EXPECT_GT(status["pid"].get<int>(), 0);
    EXPECT_EQ(status["printers"], 0);
    r = Lumo({"spooler", "stop"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("spooler stopped"), std::string::npos);
    EXPECT_EQ(Lumo({"spooler", "status"}).exitCode, 1);
    EXPECT_EQ(Lumo({"spooler", "stop"}).out, "the spooler does not run\n");
}

TEST_F(SpoolTool, MonitorsPortsPrintersAndJobsAsTablesAndAsJson) {
    ASSERT_EQ(Lumo({"spooler", "start"}).exitCode, 0);
    ProgramResult r = Lumo({"spool", "add-monitor", "Counting", "COUNTMON.DLL"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Lumo({"spool", "add-monitor", "Counting", "COUNTMON.DLL"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("(3006)"), std::string::npos) << r.err;
    EXPECT_EQ(Lumo({"spool", "monitors"}).out,
              "MONITOR                      ENVIRONMENT      MODULE\n"
              "Counting                     Windows NT x86   COUNTMON.DLL\n");
    EXPECT_EQ(Lumo({"spool", "ports"}).out, "PORT\nCOUNT1:\nCOUNT2:\n");
    ASSERT_EQ(
        Lumo({"spool", "add-printer", "Office", "-v", "COUNT1:", "-L", "first floor"}).exitCode, 0);
    r = Lumo({"spool", "add-printer", "Nowhere", "-v", "LPT9:"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The specified port is unknown. (1796)"), std::string::npos) << r.err;
    auto printers = JsonLines(Lumo({"spool", "printers", "--json"}).out);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0]["name"], "Office");
    EXPECT_EQ(printers[0]["port"], "COUNT1:");
    EXPECT_EQ(printers[0]["location"], "first floor");
    EXPECT_EQ(printers[0]["status_text"], "ready");

    // A job held in the port: listed with its progress, then cancelled.
    Reg({"reg", "add", kMonitorKey, "/v", "HoldWrites", "/t", "REG_DWORD", "/d", "1", "/f"});
    std::string file = lumo::test::MakeTempFolder("print") + "/letter.txt";
    std::ofstream(file) << std::string(10000, 'L');
    r = Lumo({"spool", "print", file, "-P", "Office", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto queued = nlohmann::json::parse(r.out);
    EXPECT_EQ(queued["bytes"], 10000);
    int id = queued["job"];
    auto jobs = JsonLines(Lumo({"spool", "jobs", "Office", "--json"}).out);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["job"], id);
    EXPECT_EQ(jobs[0]["document"], "letter.txt");
    EXPECT_EQ(jobs[0]["size"], 10000);
    r = Lumo({"spool", "jobs"});
    EXPECT_NE(r.out.find("letter.txt"), std::string::npos) << r.out;
    EXPECT_EQ(Lumo({"spool", "restart", "Office", std::to_string(id)}).exitCode, 0);
    r = Lumo({"spool", "cancel", "Office", std::to_string(id)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "job " + std::to_string(id) + " of 'Office' cancelled\n");
    Reg({"reg", "add", kMonitorKey, "/v", "HoldWrites", "/t", "REG_DWORD", "/d", "0", "/f"});
    HANDLE release = winhost::CreateEventA(nullptr, TRUE, FALSE, "COUNTMON_RELEASE");
    winhost::SetEvent(release);
    bool gone = false;
    for (int i = 0; i < 600 && !gone; ++i) {
        gone = Lumo({"spool", "jobs", "Office", "--json"}).out.empty();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the cancelled job goes once its write returns";
    winhost::CloseHandle(release);
}

TEST_F(SpoolTool, APrintWithWaitShowsItsStatesAndEndsWithTheJob) {
    ASSERT_EQ(Lumo({"spooler", "start"}).exitCode, 0);
    ASSERT_EQ(Lumo({"spool", "add-monitor", "Counting", "COUNTMON.DLL"}).exitCode, 0);
    ASSERT_EQ(Lumo({"spool", "add-printer", "Office", "-v", "COUNT1:"}).exitCode, 0);
    Reg({"reg", "add", kMonitorKey, "/v", "WriteDelay", "/t", "REG_DWORD", "/d", "100", "/f"});
    Reg({"reg", "add", kMonitorKey, "/v", "StartDocFails", "/t", "REG_DWORD", "/d", "1", "/f"});
    std::string file = lumo::test::MakeTempFolder("print") + "/report.bin";
    std::string data(3 * 1024 * 1024, 'r');
    std::ofstream(file, std::ios::binary) << data;
    ProgramResult r = Lumo({"spool", "print", file, "-P", "Office", "--wait"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Written to a pipe: a line at each change of the job's state.
    EXPECT_NE(r.out.find("error (StartDocPort: The device is not ready.)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("printing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] 3.0 MiB of 3.0 MiB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("printed: 3145728 bytes in"), std::string::npos) << r.out;
    std::ifstream printed(myOutput + "/Office-1.prn", std::ios::binary);
    std::stringstream got;
    got << printed.rdbuf();
    EXPECT_EQ(got.str(), data);
}

TEST_F(SpoolTool, FailuresExitWithOneAndBadArgumentsWithTwo) {
    ASSERT_EQ(Lumo({"spooler", "start"}).exitCode, 0);
    ASSERT_EQ(Lumo({"spool", "add-monitor", "Counting", "COUNTMON.DLL"}).exitCode, 0);
    struct {
        std::vector<std::string> args;
        int exitCode;
        const char* text; // in what it says on stderr
    } cases[] = {
        {{"spool", "print", "/no/such/file", "-P", "Office"}, 1, "cannot read /no/such/file"},
        {{"spool", "print", "/etc/hostname", "-P", "Missing"}, 1, "The printer name is invalid."},
        {{"spool", "cancel", "Missing", "7"}, 1, "The printer name is invalid."},
        {{"spool", "delete-monitor", "None"}, 1, "(3000)"},
        {{"spool", "frobnicate"}, 2, ""},
        {{"spool", "print"}, 2, ""},
        {{"spool", "cancel", "Office", "seven"}, 2, ""},
        {{"spooler"}, 2, ""},
    };
    for (const auto& c : cases) {
        ProgramResult r = Lumo(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << testing::PrintToString(c.args) << r.err;
    }
    if (!lumo::test::IsRoot())
        return;
    ProgramResult r = Lumo({"spool", "add-printer", "Mine", "-v", "COUNT1:"}, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Access is denied. (5)"), std::string::npos) << r.err;
    EXPECT_EQ(Lumo({"spool", "monitors"}, true).exitCode, 0) << "anyone may look";
}
