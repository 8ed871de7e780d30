// Child processes, started for real from the test helper lumo-test-child.
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/process.h"
#include "winhost/sync.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace winhost;
namespace fs = std::filesystem;

namespace {

// The helper beside the test program.
std::string ChildPath() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "lumo-test-child";
}

struct Started {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION info{};
    ~Started() {
        if (ok) {
            // A test that failed half-way leaves no child running.
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(info.hProcess, 1);
                WaitForSingleObject(info.hProcess, INFINITE);
            }
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    DWORD WaitForExitCode() {
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        return code;
    }
};

void Start(Started& s, const std::string& commandLine, const char* application = nullptr,
           const char* folder = nullptr) {
    std::string line = commandLine;
    STARTUPINFOA startup{sizeof(STARTUPINFOA), STARTF_USESHOWWINDOW, SW_HIDE};
    SetLastError(0);
    s.ok = CreateProcessA(application, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, folder, &startup, &s.info);
    s.error = GetLastError();
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// What the last "report" child wrote: its current directory, then its arguments.
std::vector<std::string> Report() {
    std::ifstream in(lumo::test::MachineFolder() + "/child-report.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Processes, AChildsExitCodeComesThroughItsHandles) {
    Started child;
    Start(child, Quoted(ChildPath()) + " exit 42");
    ASSERT_TRUE(child.ok) << child.error;
    EXPECT_NE(child.info.dwProcessId, 0u);
    EXPECT_EQ(child.WaitForExitCode(), 42u);
    // The first thread ends with the process.
    EXPECT_EQ(WaitForSingleObject(child.info.hThread, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(child.info.hThread, &code));
    EXPECT_EQ(code, 42u);
    // An ended process cannot be terminated.
    EXPECT_FALSE(TerminateProcess(child.info.hProcess, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Processes, TerminateEndsARunningChildWithTheGivenCode) {
    Started child;
    Start(child, Quoted(ChildPath()) + " hang");
    ASSERT_TRUE(child.ok) << child.error;
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(child.info.hProcess, 3));
    EXPECT_EQ(child.WaitForExitCode(), 3u);

    Started crashing;
    Start(crashing, Quoted(ChildPath()) + " signal 15");
    ASSERT_TRUE(crashing.ok) << crashing.error;
    EXPECT_EQ(crashing.WaitForExitCode(), 128u + 15u);
}

TEST(Processes, TheCommandLineReachesTheChildAsThePlatformSplitsItWithoutAShell) {
    Started child;
    std::string program = hosted::ToWindowsPath(ChildPath()); // Z:\...\lumo-test-child
    Start(child, Quoted(program) + " report \"two words\" a\\\\\\\"b \"\" $HOME * `id` \"x\"\"y\"",
          nullptr, "C:\\Windows\\Temp");
    ASSERT_TRUE(child.ok) << child.error;
    ASSERT_EQ(child.WaitForExitCode(), 0u);
    // The report lies in this machine's folder: the child was bound to the same machine.
    std::vector<std::string> expected = {hosted::DriveCFolder() + "/Windows/Temp",
                                         program,
                                         "report",
                                         "two words",
                                         "a\\\"b",
                                         "",
                                         "$HOME",
                                         "*",
                                         "`id`",
                                         "x\"y"};
    EXPECT_EQ(Report(), expected);
}

TEST(Processes, TheProgramIsFoundAsTheApplicationNameOrInTheSystemDirectory) {
    Started named;
    Start(named, "whatever exit 5", ChildPath().c_str());
    ASSERT_TRUE(named.ok) << named.error;
    EXPECT_EQ(named.WaitForExitCode(), 5u);

    // A name without a folder, found in the system directory with ".exe" added.
    fs::copy_file(ChildPath(), hosted::DriveCFolder() + "/Windows/System32/lumohelper.exe");
    Started bare;
    Start(bare, "LUMOHELPER exit 6");
    ASSERT_TRUE(bare.ok) << bare.error;
    EXPECT_EQ(bare.WaitForExitCode(), 6u);

    // A quoted Windows path with spaces, its case as the platform's file names ignore it.
    fs::create_directories(hosted::DriveCFolder() + "/Program Files/Lumo Tools");
    fs::copy_file(ChildPath(), hosted::DriveCFolder() + "/Program Files/Lumo Tools/Helper.exe");
    Started spaced;
    Start(spaced, "\"c:\\program files\\LUMO TOOLS\\helper.EXE\" exit 8");
    ASSERT_TRUE(spaced.ok) << spaced.error;
    EXPECT_EQ(spaced.WaitForExitCode(), 8u);
}

TEST(Processes, StartFailuresGiveThePlatformsErrors) {
    std::string plain = hosted::DriveCFolder() + "/Windows/Temp/plain.exe";
    std::ofstream(plain) << "not a program";
    struct Case {
        std::string line;
        const char* folder;
        DWORD error;
    } cases[] = {
        {"C:\\Windows\\nothing.exe", nullptr, ERROR_FILE_NOT_FOUND},
        {"nothing-like-this-anywhere", nullptr, ERROR_FILE_NOT_FOUND},
        {"C:\\no\\such\\folder\\x.exe", nullptr, ERROR_PATH_NOT_FOUND},
        {"D:\\x.exe", nullptr, ERROR_PATH_NOT_FOUND},
        {"/no/such/program", nullptr, ERROR_FILE_NOT_FOUND},
        {"C:\\Windows\\Temp\\plain.exe", nullptr, ERROR_ACCESS_DENIED},
        {"", nullptr, ERROR_INVALID_PARAMETER},
        {Quoted(ChildPath()) + " exit 0", "C:\\no\\such\\folder", ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        Started s;
        Start(s, c.line, nullptr, c.folder);
        EXPECT_FALSE(s.ok) << c.line;
        EXPECT_EQ(s.error, c.error) << c.line;
    }

    // A program that the host cannot run.
    chmod(plain.c_str(), 0755);
    Started s;
    Start(s, "C:\\Windows\\Temp\\plain.exe");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, ERROR_BAD_EXE_FORMAT);
}

TEST(Processes, CreationFailsWhenTheFaultPointSaysSo) {
    faults::Arm("process.create", 1);
    Started failed;
    Start(failed, Quoted(ChildPath()) + " report");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(Report().empty()); // nothing ran

    Started next;
    Start(next, Quoted(ChildPath()) + " exit 1");
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(next.WaitForExitCode(), 1u);
}
