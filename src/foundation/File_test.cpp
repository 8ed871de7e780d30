#include "foundation/File.h"
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/LogCapture.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/system.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using lumo::test::HostPath;
using lumo::test::LogCapture;
using lumo::test::ReadMachineFile;
using Zorvik::System::File;

namespace {

std::string Output(const char* name) {
    return winhost::hosted::ToWindowsPath(lumo::test::BuildOutput(name));
}

void MakeFile(const std::string& windowsPath, const std::string& content = "x") {
    lumo::test::WriteMachineFile(windowsPath, content);
}

bool Exists(const std::string& windowsPath) {
    return winhost::GetFileAttributesA(windowsPath.c_str()) != winhost::INVALID_FILE_ATTRIBUTES;
}

void UseSystem(const char* os) {
    winhost::hosted::MachineConfig config;
    config.os = os;
    lumo::test::ConfigureMachine(config);
}

} // namespace

TEST(File, ShortPathNameOfAMissingPathIsThePathAndLogged) {
    LogCapture capture;
    EXPECT_EQ(File::ShortPathName("C:\\No Such Folder\\Some File.txt"),
              "C:\\No Such Folder\\Some File.txt");
    EXPECT_TRUE(capture.Contains(
        "File::ShortPathName - File C:\\No Such Folder\\Some File.txt does not exists"))
        << capture.Dump();
    winhost::CreateDirectoryA("C:\\Program Files\\VELK LUMO Port", nullptr);
    std::string shortPath = File::ShortPathName("C:\\Program Files\\VELK LUMO Port");
    EXPECT_NE(shortPath.find('~'), std::string::npos) << shortPath;
    EXPECT_EQ(winhost::GetFileAttributesA(shortPath.c_str()), winhost::FILE_ATTRIBUTE_DIRECTORY);
}

TEST(File, TheModuleIsTheProgramHoldingTheCode) {
    std::string program = Output("foundation_tests");
    EXPECT_EQ(File::ModulePath(), program);
    EXPECT_EQ(File::ModuleFileName(), "foundation_tests");
    EXPECT_EQ(File::ModuleDirectory(), program.substr(0, program.find_last_of('\\')));
    EXPECT_EQ(File::WindowsDirectory(), "C:\\Windows");
    EXPECT_EQ(File::SystemDirectory(), "C:\\Windows\\System32");
    EXPECT_EQ(File::TempDirectory(), "C:\\Windows\\Temp\\");
}

TEST(File, VersionsComeFromTheVersionRecord) {
    File::Version expected{LUMO_VERSION_MAJOR, LUMO_VERSION_MINOR, LUMO_VERSION_PATCH,
                           LUMO_VERSION_TWEAK};
    EXPECT_EQ(File::GetFileVersion(Output("RUZERAR.DLL")), expected);
    EXPECT_EQ(File::GetFileVersion(Output("ZELMONL.DLL")), expected);
    EXPECT_EQ(File::GetFileVersion(Output("libwinhost.so")), File::Version{});
    EXPECT_EQ(File::GetFileVersion("C:\\missing.dll"), File::Version{});
    char text[32];
    std::snprintf(text, sizeof text, "2.20.%d.%03d", LUMO_VERSION_PATCH, LUMO_VERSION_TWEAK);
    EXPECT_EQ(File::FormattedVersion("%01d.%02d.%01d.%03d"), text);
}

TEST(File, FileTimeTextIsTheLocalModificationTime) {
    lumo::test::UseTimeZone("LUM-3");
    MakeFile("C:\\stamp.txt");
    lumo::test::SetHostFileTimes(HostPath("C:\\stamp.txt"), 1000000000); // 2001-09-09 01:46:40 UTC
    EXPECT_EQ(File::FileTimeText("C:\\stamp.txt"), "010909,044640");
    EXPECT_EQ(File::FileTimeText("C:\\missing.txt"), "");
    EXPECT_EQ(File::FileTimeText("C:\\Windows"), "");
    EXPECT_EQ(File::FileTimeText(File::ModulePath()).size(), 13u);
}

TEST(File, UniqueTemporaryNames) {
    std::string a = File::UniqueTempName("", ""), b = File::UniqueTempName("", "");
    EXPECT_EQ(a.rfind("C:\\Windows\\Temp\\~", 0), 0u) << a;
    EXPECT_NE(a, b);
    EXPECT_FALSE(Exists(a));
    std::string c = File::UniqueTempName("C:\\Windows", "~remfil");
    EXPECT_EQ(c.rfind("C:\\Windows\\~re", 0), 0u) << c;
    EXPECT_EQ(File::UniqueTempName("C:\\Missing", "x"), "");
}

TEST(File, DeleteRecursiveLogsWhatStaysAndLeavesLinkedFoldersAlone) {
    LogCapture capture;
    ASSERT_TRUE(winhost::CreateDirectoryA("C:\\Tree", nullptr));
    ASSERT_TRUE(winhost::CreateDirectoryA("C:\\Tree\\Sub", nullptr));
    ASSERT_TRUE(winhost::CreateDirectoryA("C:\\Tree\\Sub\\Deeper", nullptr));
    MakeFile("C:\\Tree\\a.txt");
    MakeFile("C:\\Tree\\Sub\\b.txt");
    MakeFile("C:\\Tree\\Sub\\Deeper\\c.txt");
    std::string outside = lumo::test::MakeTempFolder("outside");
    lumo::test::WriteHostFile(outside + "/keep.txt", "keep");
    ASSERT_TRUE(lumo::test::MakeHostLink(outside, HostPath("C:\\Tree\\Link")));

    File::DeleteRecursive("C:\\Tree");
    EXPECT_FALSE(Exists("C:\\Tree")) << capture.Dump();
    std::ifstream kept(outside + "/keep.txt");
    EXPECT_TRUE(kept.good());

    ASSERT_TRUE(winhost::CreateDirectoryA("C:\\Tree", nullptr));
    MakeFile("C:\\Tree\\ro.txt");
    lumo::test::MakeHostFileReadOnly(HostPath("C:\\Tree\\ro.txt"));
    MakeFile("C:\\Tree\\rw.txt");
    File::DeleteRecursive("C:\\Tree");
    EXPECT_TRUE(capture.Contains(
        "File::DeleteRecursive - Failed ot delete C:\\Tree\\ro.txt, err: 0x5, 'Access is denied.'"))
        << capture.Dump();
    EXPECT_TRUE(capture.Contains("File::DeleteRecursive - Failed ot delete C:\\Tree, err: 0x91, "
                                 "'The directory is not empty.'"))
        << capture.Dump();
    EXPECT_FALSE(Exists("C:\\Tree\\rw.txt"));
    EXPECT_TRUE(Exists("C:\\Tree\\ro.txt"));
    capture.Clear();
    File::DeleteRecursive("");
    EXPECT_TRUE(capture.Texts().empty());
}

TEST(File, OnTheNinetyFiveFamilyMovesAtRestartGoToWininit) {
    UseSystem("98");
    MakeFile("C:\\Windows\\Temp\\New Module Copy.dll");
    File::DeleteAtReboot("C:\\Windows\\System\\RUZERAR.DLL");
    File::CopyAtReboot("C:\\Windows\\Temp\\New Module Copy.dll",
                       "C:\\Windows\\System\\RUZERAR.DLL");
    std::string shortSource = File::ShortPathName("C:\\Windows\\Temp\\New Module Copy.dll");
    ASSERT_NE(shortSource.find('~'), std::string::npos);
    EXPECT_EQ(ReadMachineFile("C:\\Windows\\wininit.ini"),
              "[rename]\r\nNUL=C:\\Windows\\System\\RUZERAR.DLL\r\n"
              "C:\\Windows\\System\\RUZERAR.DLL=" +
                  shortSource + "\r\n");
}

TEST(File, ANearlyFullWininitSectionTakesNothingMore) {
    UseSystem("98");
    LogCapture capture;
    // Lines and their zeros up to 32722 bytes: 45 left, less than the next line needs
    // (50 characters and 2 zeros), more than a short one ("NUL=C:\A.DLL", 12 and 2).
    std::string ini = "[rename]\r\n";
    size_t size = 0;
    for (int i = 0; size + 2 * 113 <= 32722; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "C:\\Windows\\System\\F%05d.DLL=C:\\Windows\\Temp\\%067d",
                      i, i);
        ini += std::string(line) + "\r\n";
        size += std::strlen(line) + 1;
    }
    std::string filler = "C:\\F=" + std::string(32722 - size - 1 - 5, 'x');
    ini += filler + "\r\n";
    MakeFile("C:\\Windows\\wininit.ini", ini);
    MakeFile("C:\\Windows\\Temp\\x.dll");
    File::CopyAtReboot("C:\\Windows\\Temp\\x.dll", "C:\\Windows\\System\\TARGET.DLL");
    EXPECT_TRUE(capture.Contains("File::CopyAtReboot - Failed to write section, size too big"))
        << capture.Dump();
    EXPECT_EQ(ReadMachineFile("C:\\Windows\\wininit.ini"), ini);

    // A write that fails is logged and changes nothing.
    capture.Clear();
    winhost::faults::Arm("file.op", 2); // the read passes, the write fails
    File::DeleteAtReboot("C:\\B.DLL");
    winhost::faults::DisarmAll();
    EXPECT_TRUE(capture.Contains("File::CopyAtReboot - Did not write section")) << capture.Dump();
    EXPECT_EQ(ReadMachineFile("C:\\Windows\\wininit.ini"), ini);

    // The limit exactly: 32722 + a line of 44 + 2 is one too many, a line of 43 fits.
    // (Paths that do not exist go into the line unchanged.)
    capture.Clear();
    std::string tooLong = "C:\\" + std::string(44 - 7, 'y'),
                fits = "C:\\" + std::string(43 - 7, 'y');
    File::DeleteAtReboot(tooLong.c_str());
    EXPECT_TRUE(capture.Contains("size too big")) << capture.Dump();
    EXPECT_EQ(ReadMachineFile("C:\\Windows\\wininit.ini"), ini);
    capture.Clear();
    File::DeleteAtReboot(fits.c_str());
    EXPECT_FALSE(capture.Contains("size too big")) << capture.Dump();
    EXPECT_EQ(ReadMachineFile("C:\\Windows\\wininit.ini"), ini + "NUL=" + fits + "\r\n");
}

TEST(File, OnTheNtLineMovesAtRestartGoToThePlatformsDelayedMove) {
    MakeFile("C:\\Windows\\System32\\RUZERAR.DLL", "old");
    MakeFile("C:\\Windows\\System32\\RUZERARR.DLL", "new");
    File::DeleteAtReboot("C:\\Windows\\System32\\RUZERAR.DLL");
    File::CopyAtReboot("C:\\Windows\\System32\\RUZERARR.DLL", "C:\\Windows\\System32\\RUZERAR.DLL");
    auto pending = winhost::hosted::PendingRestartOperations();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].source, "C:\\Windows\\System32\\RUZERAR.DLL");
    EXPECT_EQ(pending[0].target, "");
    EXPECT_EQ(pending[1].target, "C:\\Windows\\System32\\RUZERAR.DLL");
    EXPECT_EQ(ReadMachineFile("C:\\Windows\\System32\\RUZERAR.DLL"), "old");
    bool allDone = false;
    winhost::hosted::CarryOutRestart(&allDone);
    EXPECT_TRUE(allDone);
    EXPECT_EQ(ReadMachineFile("C:\\Windows\\System32\\RUZERAR.DLL"), "new");
    EXPECT_FALSE(Exists("C:\\Windows\\System32\\RUZERARR.DLL"));

    // An ordinary user cannot schedule; the refusal is logged.
    int code = lumo::test::RunChild([] {
        if (lumo::test::IsRoot() && !lumo::test::BecomeOrdinaryUser())
            return 100;
        LogCapture capture;
        File::DeleteAtReboot("C:\\Windows\\System32\\RUZERAR.DLL");
        return capture.Contains(
                   "File::CopyAtReboot - MoveFileEx 'C:\\Windows\\System32\\RUZERAR.DLL' "
                   "to '' at reboot failed, err: 0x5, 'Access is denied.'")
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(winhost::hosted::PendingRestartOperations().empty());
}

TEST(File, AdministratorsHoldTheSecurityPrivilege) {
    winhost::hosted::MachineConfig config;
    config.administrators = "lumo-no-such-group"; // root alone is an administrator
    lumo::test::ConfigureMachine(config);
    EXPECT_EQ(File::IsAdmin(), winhost::IsUserAdmin() != 0);
    int code = lumo::test::RunChild([] {
        if (lumo::test::IsRoot() && !lumo::test::BecomeOrdinaryUser())
            return 100;
        return File::IsAdmin() ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(File, OnTheNinetyFiveFamilyEveryoneIsAnAdministrator) {
    UseSystem("98");
    EXPECT_TRUE(File::IsAdmin());
}

TEST(File, RestartWindowsAsksTheMachineToRestart) {
    LogCapture capture;
    winhost::faults::Arm("system.shutdown", 1);
    File::RestartWindows();
    EXPECT_TRUE(capture.Contains("File::RestartWindows - ExitWindowsEx")) << capture.Dump();
    EXPECT_FALSE(winhost::hosted::RestartRequest());
    File::RestartWindows();
    auto request = winhost::hosted::RestartRequest();
    ASSERT_TRUE(request);
    EXPECT_NE(request->find("action=restart"), std::string::npos);
}

TEST(File, ErrorTexts) {
    EXPECT_EQ(File::ErrorText(2), "err: 0x2, 'The system cannot find the file specified.'");
    EXPECT_EQ(File::ErrorText(ERROR_ACCESS_DENIED), "err: 0x5, 'Access is denied.'");
    EXPECT_EQ(File::ErrorText(0xDEAD), "err: 0xDEAD ''");
    SetLastError(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(File::LastErrorText(), "err: 0x3, 'The system cannot find the path specified.'");
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
