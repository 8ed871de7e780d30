#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/hosted.h"
#include "winhost/system.h"

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace winhost::hosted;

TEST(MachinePaths, WindowsPathsMapOntoDriveCWithoutRegardToCase) {
    std::string drive = DriveCFolder();
    // Existing components are found whatever their case; new ones keep the given case.
    EXPECT_EQ(*ToHostPath("C:\\WINDOWS\\system32\\RUZERAR.DLL"),
              drive + "/Windows/System32/RUZERAR.DLL");
    EXPECT_EQ(*ToHostPath("c:/windows/TEMP/x.tmp"), drive + "/Windows/Temp/x.tmp");
    EXPECT_EQ(*ToHostPath("C:\\Windows\\..\\Windows\\.\\System32"), drive + "/Windows/System32");
    EXPECT_EQ(*ToHostPath("Z:\\tmp"), "/tmp");
    EXPECT_FALSE(ToHostPath("D:\\x").has_value());
    EXPECT_FALSE(ToHostPath("\\\\server\\share").has_value());
    EXPECT_FALSE(ToHostPath("").has_value());
}

TEST(MachinePaths, HostPathsShowAsDriveCOrZ) {
    std::string drive = DriveCFolder();
    EXPECT_EQ(ToWindowsPath(drive + "/Windows/System32"), "C:\\Windows\\System32");
    EXPECT_EQ(ToWindowsPath(drive), "C:\\");
    EXPECT_EQ(ToWindowsPath("/usr/lib/x.so"), "Z:\\usr\\lib\\x.so");
    EXPECT_EQ(*ToHostPath(ToWindowsPath("/usr/lib/x.so")), "/usr/lib/x.so");
}

TEST(MachineConfig, BadSettingsAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"os=os2\n", "machine.conf:1: os 'os2' is not a known system (nt4, 2000, xp, xp-sp2,"},
        {"codepage=437\n", ":1: codepage '437' is not a supported code page"},
        {"codepage=1252x\n", ":1: codepage '1252x' is not a supported code page"},
        {"administrators=a b\n", ":1: administrators 'a b' is not a group name"},
        {"# the clock\n\ntimescale=0\n", ":3: timescale '0' is not a number from 0.001 to 1000"},
        {"timescale=-5\n", ":1: timescale '-5' is not a number from 0.001 to 1000"},
        {"timescale=5000\n", ":1: timescale '5000' is not a number from 0.001 to 1000"},
        {"timescale=stod\n", ":1: timescale 'stod' is not a number from 0.001 to 1000"},
        {"timescale=2x\n", ":1: timescale '2x' is not a number"},
        {"timescale=nan\n", ":1: timescale 'nan' is not a number"},
        {"timescale=\n", ":1: timescale '' is not a number"},
        {"network=shared\n", ":1: network 'shared' is neither isolated nor open"},
        {"computername=MY HOST\n", ":1: computername 'MY HOST' is not a computer name"},
        {"computername=ABCDEFGHIJKLMNOP\n", ":1: computername 'ABCDEFGHIJKLMNOP' is not"},
        {"debug_stderr=2\n", ":1: debug_stderr '2' is neither 0 nor 1"},
        {"elevation=maybe\n", ":1: elevation 'maybe' is neither yes nor no"},
        {"time_anchor=-1\n", ":1: time_anchor '-1' is not a whole number of seconds"},
        {"time_anchor=soon\n", ":1: time_anchor 'soon' is not a whole number of seconds"},
        {"tick_offset=-5\n", ":1: tick_offset '-5' is not a whole number of milliseconds"},
        {"tick_offset=99999999999999999999\n", ":1: tick_offset '99999999999999999999' is not a whole number"},
        {"justtext\n", "machine.conf:1: not key=value"},
    };
    for (const Case& c : cases) {
        std::string folder = lumo::test::MakeTempFolder("conf");
        std::ofstream(folder + "/machine.conf") << c.text;
        MachineConfig config;
        config.os = "vista";
        std::string error;
        EXPECT_FALSE(ReadConfig(folder, &config, &error)) << c.text;
        EXPECT_NE(error.find(folder + "/machine.conf"), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(config.os, "vista") << "a bad file changes nothing";
    }
}

TEST(MachineConfig, TheEdgesOfEachRangeAreGood) {
    std::string folder = lumo::test::MakeTempFolder("edges");
    for (const char* text :
         {"timescale=0.001\n", "timescale=1000\n", "timescale=1e2\n", "codepage=65001\n",
          "computername=ABCDEFGHIJKLMNO\n", "administrators=lumo-no-such.group_1\n",
          "debug_stderr=yes\n", "time_anchor=0\n", "unknown_key=kept as written\n"}) {
        std::ofstream(folder + "/machine.conf") << text;
        MachineConfig config;
        std::string error;
        EXPECT_TRUE(ReadConfig(folder, &config, &error)) << text << error;
    }
}

// What the reader refuses is never written, so a machine cannot be set up to run on
// other settings than its file says.
TEST(MachineConfig, WritingRefusesWhatReadingWould) {
    std::string folder = lumo::test::MakeTempFolder("write");
    MachineConfig good;
    good.timeScale = 20;
    std::string error;
    ASSERT_TRUE(WriteConfig(folder, good, &error)) << error;
    for (double scale : {0.0, -5.0, 5000.0}) {
        MachineConfig bad;
        bad.timeScale = scale;
        EXPECT_FALSE(WriteConfig(folder, bad, &error)) << scale;
        EXPECT_NE(error.find("timescale"), std::string::npos) << error;
    }
    MachineConfig badName;
    badName.computerName = "two words";
    EXPECT_FALSE(WriteConfig(folder, badName, &error));
    MachineConfig read;
    ASSERT_TRUE(ReadConfig(folder, &read, &error)) << error;
    EXPECT_EQ(read.timeScale, 20) << "the refused writes left the file as it was";
}

// Beside the bad lines, the good ones still count for the processes of the machine, and
// every bad one is listed with its line.
TEST(MachineConfig, EveryBadLineIsListedAndTheGoodOnesHold) {
    std::string folder = lumo::test::MakeTempFolder("lines");
    std::ofstream(folder + "/machine.conf") << "os=vista\ntimescale=5000\nnetwork=open\n"
                                               "codepage=437\n";
    MachineConfig config;
    std::vector<ConfigProblem> problems;
    std::string error;
    ASSERT_TRUE(ReadConfigLines(folder, &config, &problems, &error)) << error;
    EXPECT_EQ(config.os, "vista");
    EXPECT_EQ(config.network, "open");
    EXPECT_EQ(config.timeScale, 1.0);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].key, "timescale");
    EXPECT_NE(problems[0].text.find("machine.conf:2: "), std::string::npos) << problems[0].text;
    EXPECT_EQ(problems[1].key, "codepage");
    EXPECT_NE(problems[1].text.find("machine.conf:4: "), std::string::npos) << problems[1].text;
}

// A process of the machine cannot refuse to run: it goes on with the good lines of a bad
// file (here the open network), the bad setting alone taking its default.
TEST(MachineConfig, AProcessKeepsTheGoodLinesOfABadFile) {
    std::ofstream(lumo::test::MachineFolder() + "/machine.conf", std::ios::trunc)
        << "os=vista\nnetwork=open\ntimescale=5000\n";
    EXPECT_EQ(Config().os, "vista");
    EXPECT_EQ(Config().network, "open");
    EXPECT_EQ(Config().timeScale, 1.0);
}

TEST(MachineConfig, InitKeepsAnExistingConfigurationAndWritesTheLayout) {
    std::string folder = lumo::test::MakeTempFolder("m2");
    MachineConfig config;
    config.os = "vista";
    std::string error;
    ASSERT_TRUE(InitMachine(folder, config, &error)) << error;
    config.os = "98";
    ASSERT_TRUE(InitMachine(folder, config, &error)) << error;
    MachineConfig read;
    ASSERT_TRUE(ReadConfig(folder, &read, &error)) << error;
    EXPECT_EQ(read.os, "vista");
    EXPECT_NE(read.timeAnchor, 0);
    struct stat st {};
    EXPECT_EQ(stat((folder + "/drive_c/Windows/System32/drivers/etc/hosts").c_str(), &st), 0);
}

TEST(MachineFolders, OnlyTheAdministratorsWriteTheRegistryAndRunFolders) {
    std::string folder = lumo::test::MakeTempFolder("layout");
    std::string error;
    ASSERT_TRUE(InitMachine(folder, MachineConfig{}, &error)) << error;
    struct Expect {
        const char* sub;
        mode_t writableByOthers; // the bits that let others than the owner add entries
    } folders[] = {{"/registry", 0},
                   {"/run", 0},
                   {"/run/kernel", 0},
                   {"/registry/users", 01002},
                   {"/run/kernel/mappings", 01002},
                   {"/run/dbgview", 01002},
                   {"/drive_c/Windows/Temp", 01002}};
    for (const Expect& e : folders) {
        struct stat st {};
        ASSERT_EQ(lstat((folder + e.sub).c_str(), &st), 0) << e.sub;
        EXPECT_EQ(st.st_mode & 01002, e.writableByOthers) << e.sub;
    }
}

TEST(MachineFolders, AnotherAdministratorsGroupIsGivenTheAdministratorsFolderAndFiles) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "only root gives files to any group";
    std::string folder = lumo::test::MakeTempFolder("group");
    MachineConfig config;
    config.administrators = "root";
    std::string error;
    ASSERT_TRUE(InitMachine(folder, config, &error)) << error;
    std::string hive = folder + "/registry/HKLM.reg";
    lumo::test::WriteHostFile(hive, "machine\n");
    ASSERT_EQ(chmod(hive.c_str(), 0664), 0); // shared with the group of the time
    config.administrators = "nogroup";
    ASSERT_TRUE(WriteConfig(folder, config, &error)) << error;
    ASSERT_TRUE(InitMachine(folder, config, &error)) << error;
    group* administrators = getgrnam("nogroup");
    ASSERT_NE(administrators, nullptr);
    struct stat st {};
    ASSERT_EQ(lstat((folder + "/registry").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, administrators->gr_gid);
    ASSERT_EQ(lstat(hive.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, administrators->gr_gid);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST(MachineFolders, ARegistryOfTheFormerLayoutIsClosedAndEachUsersHiveMovedToTheirFolder) {
    // Every user kept a hive beside the machine's, in a folder open to all as /tmp is.
    std::string folder = lumo::test::MakeTempFolder("former");
    std::string error;
    ASSERT_TRUE(InitMachine(folder, MachineConfig{}, &error)) << error;
    std::string registry = folder + "/registry";
    std::filesystem::remove_all(registry);
    ASSERT_EQ(mkdir(registry.c_str(), 0755), 0);
    ASSERT_EQ(chmod(registry.c_str(), 01777), 0);
    std::string me = HostUserName();
    lumo::test::WriteHostFile(registry + "/HKLM.reg", "machine\n");
    lumo::test::WriteHostFile(registry + "/HKCU-" + me + ".reg", "mine\n");
    lumo::test::WriteHostFile(registry + "/HKLM.reg.lock", "");
    lumo::test::WriteHostFile(registry + "/HKCU-someone.reg", "not someone's: mine\n");
    ASSERT_TRUE(InitMachine(folder, MachineConfig{}, &error)) << error;
    struct stat st {};
    ASSERT_EQ(lstat(registry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);
    EXPECT_EQ(lumo::test::ReadHostFile(registry + "/HKLM.reg"), "machine\n");
    EXPECT_EQ(lumo::test::ReadHostFile(registry + "/users/" + me + "/HKCU.reg"), "mine\n");
    EXPECT_NE(access((registry + "/HKCU-" + me + ".reg").c_str(), F_OK), 0);
    EXPECT_NE(access((registry + "/HKLM.reg.lock").c_str(), F_OK), 0);
    // A hive whose owner is not the user it is named after is not given to that user.
    EXPECT_EQ(lumo::test::ReadHostFile(registry + "/HKCU-someone.reg"), "not someone's: mine\n");
    EXPECT_NE(access((registry + "/users/someone").c_str(), F_OK), 0);
}

TEST(MachineConfig, UnwritableFolderIsAClearError) {
    std::string error;
    EXPECT_FALSE(InitMachine("/proc/lumo-machine", MachineConfig{}, &error));
    EXPECT_NE(error.find("/proc/lumo-machine"), std::string::npos) << error;
}

TEST(SystemVersion, ExtendedRecordOnTheNtLineOnly) {
    winhost::OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(winhost::GetVersionExA(reinterpret_cast<winhost::OSVERSIONINFOA*>(&ex)));
    // A new machine is XP with service pack 2.
    EXPECT_EQ(ex.dwPlatformId, 2u);
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.wServicePackMajor, 2);
    char dir[MAX_PATH];
    EXPECT_EQ(winhost::GetSystemDirectoryA(dir, sizeof dir), 19u);
    EXPECT_STREQ(dir, "C:\\Windows\\System32");
    EXPECT_EQ(winhost::GetSystemDirectoryA(dir, 5), 20u);
}
