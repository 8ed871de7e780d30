// File operations scheduled for the next restart, recorded as the platform records them,
// and the restart that carries them out.
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/registry.h"
#include "winhost/system.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

using namespace winhost;

using lumo::test::HostPath;
using lumo::test::WriteMachineFile;

namespace {

std::string Content(const std::string& windowsPath) {
    std::ifstream in(HostPath(windowsPath), std::ios::binary);
    if (!in)
        return "(none)";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The raw data of the session manager's pending renames, or "(none)".
std::string PendingValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return "(none)";
    DWORD type = 0;
    BYTE data[4096];
    DWORD size = sizeof data;
    LONG rc = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return "(none)";
    EXPECT_EQ(type, REG_MULTI_SZ);
    return std::string(reinterpret_cast<char*>(data), size);
}

void UseSystem(const char* os) {
    hosted::MachineConfig config;
    config.os = os;
    lumo::test::ConfigureMachine(config);
}

} // namespace

TEST(Restart, TheNtLineRecordsPendingRenamesInTheRegistry) {
    WriteMachineFile("C:\\Windows\\System32\\RUZERAR.DLL", "old module");
    WriteMachineFile("C:\\Windows\\System32\\RUZERARR.DLL", "new module");
    WriteMachineFile("C:\\Windows\\Temp\\copy.dll", "working copy");
    // As the installer schedules a replacement: the deletion of the target first, then
    // the move onto it, then the deletion of a working copy.
    ASSERT_TRUE(
        MoveFileExA("C:\\Windows\\System32\\RUZERAR.DLL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA("c:\\windows\\system32\\ruzerarr.dll",
                            "C:\\Windows\\System32\\RUZERAR.DLL",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(MoveFileExA("C:\\Windows\\Temp\\copy.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    const char expected[] =
        "\\??\\C:\\Windows\\System32\\RUZERAR.DLL\0\0"
        "\\??\\C:\\windows\\system32\\ruzerarr.dll\0!\\??\\C:\\Windows\\System32\\RUZERAR.DLL\0"
        "\\??\\C:\\Windows\\Temp\\copy.dll\0\0"
        "\0";
    EXPECT_EQ(PendingValue(), std::string(expected, sizeof expected - 1));
    // Nothing happens before the restart.
    EXPECT_EQ(Content("C:\\Windows\\System32\\RUZERAR.DLL"), "old module");
    auto pending = hosted::PendingRestartOperations();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[1].source, "C:\\windows\\system32\\ruzerarr.dll");
    EXPECT_EQ(pending[1].target, "C:\\Windows\\System32\\RUZERAR.DLL");
    EXPECT_TRUE(pending[1].replace);
    EXPECT_EQ(pending[2].target, "");

    EnableProcessPrivilege("SeShutdownPrivilege");
    ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    bool allDone = false;
    std::vector<std::string> lines = hosted::CarryOutRestart(&allDone);
    EXPECT_TRUE(allDone);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "deleted C:\\Windows\\System32\\RUZERAR.DLL");
    EXPECT_EQ(lines[1],
              "moved C:\\windows\\system32\\ruzerarr.dll to C:\\Windows\\System32\\RUZERAR.DLL");
    EXPECT_EQ(lines[3], "cleared the restart request");
    EXPECT_EQ(Content("C:\\Windows\\System32\\RUZERAR.DLL"), "new module");
    EXPECT_EQ(Content("C:\\Windows\\System32\\RUZERARR.DLL"), "(none)");
    EXPECT_EQ(Content("C:\\Windows\\Temp\\copy.dll"), "(none)");
    EXPECT_EQ(PendingValue(), "(none)");
    EXPECT_FALSE(hosted::RestartRequest());
    EXPECT_TRUE(hosted::CarryOutRestart(&allDone).empty());
}

TEST(Restart, AMoveWithoutReplaceLeavesAnExistingTargetAndIsReported) {
    WriteMachineFile("C:\\a.txt", "a");
    WriteMachineFile("C:\\b.txt", "b");
    ASSERT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA("C:\\gone.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    bool allDone = true;
    std::vector<std::string> lines = hosted::CarryOutRestart(&allDone);
    EXPECT_FALSE(allDone);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("could not move C:\\a.txt to C:\\b.txt (error 183", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "nothing to delete at C:\\gone.txt");
    EXPECT_EQ(Content("C:\\b.txt"), "b");
}

TEST(Restart, OnlyAdministratorsScheduleAndFaultsReachTheCaller) {
    int code = lumo::test::RunChild([] {
        if (geteuid() == 0 && !lumo::test::BecomeOrdinaryUser())
            return 100;
        if (IsUserAdmin())
            return 101;
        if (MoveFileExA("C:\\x.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            return 1;
        return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    faults::Arm("file.op", 1);
    EXPECT_FALSE(MoveFileExA("C:\\x.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(PendingValue(), "(none)");
}

TEST(Restart, NoOrdinaryUserHoldsTheLockOfTheScheduledOperations) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "root schedules while another user tries to keep it waiting";
    ASSERT_TRUE(MoveFileExA("C:\\x.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    std::string lock = hosted::RunFolder() + "/pending-renames.lock";
    int code = lumo::test::RunChild([&] {
        if (!lumo::test::BecomeOrdinaryUser())
            return 100;
        int fd = open(lock.c_str(), O_RDONLY);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "another user held the lock every scheduling process waits for";
}

TEST(Restart, TheNinetyFiveFamilyHasWininitInstead) {
    UseSystem("98");
    EXPECT_FALSE(MoveFileExA("C:\\x.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    ASSERT_TRUE(CreateDirectoryA("C:\\Program Files\\Long Folder Name", nullptr));
    WriteMachineFile("C:\\Program Files\\Long Folder Name\\new module.dll", "new");
    WriteMachineFile("C:\\Windows\\System\\RUZERAR.DLL", "old");
    WriteMachineFile("C:\\Windows\\Temp\\left.dll", "left");
    char source[MAX_PATH];
    ASSERT_GT(GetShortPathNameA("C:\\Program Files\\Long Folder Name\\new module.dll", source,
                                sizeof source),
              0u);
    std::string lines = std::string("NUL=C:\\Windows\\System\\RUZERAR.DLL") + '\0' +
                        "C:\\Windows\\System\\RUZERAR.DLL=" + source + '\0' +
                        "NUL=C:\\WINDOWS\\TEMP\\LEFT.DLL" + '\0' + '\0';
    ASSERT_TRUE(WritePrivateProfileSectionA("rename", lines.c_str(), "wininit.ini"));
    EXPECT_EQ(hosted::PendingRestartOperations().size(), 3u);
    bool allDone = false;
    std::vector<std::string> done = hosted::CarryOutRestart(&allDone);
    EXPECT_TRUE(allDone);
    EXPECT_EQ(Content("C:\\Windows\\System\\RUZERAR.DLL"), "new");
    EXPECT_EQ(Content("C:\\Windows\\Temp\\left.dll"), "(none)");
    EXPECT_EQ(Content("C:\\Windows\\wininit.ini"), "(none)");
    EXPECT_NE(Content("C:\\Windows\\wininit.bak"), "(none)");
    EXPECT_EQ(done.back(), "renamed C:\\Windows\\wininit.ini to wininit.bak");
    EXPECT_TRUE(hosted::PendingRestartOperations().empty());
}
