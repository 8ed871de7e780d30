// The hives against another user of the machine: what an ordinary user can do in the
// registry's folders (plant files, links and locks under the names an administrator's
// process will use, replace a hive, hold a lock) changes nothing that is not theirs.
// Root plays the administrator; children that drop to "nobody" play the other user.
#include "host/registry/RegistryTestKeys.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/system.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace winhost;
using namespace winhost::test;

using lumo::test::ReadHostFile;
using lumo::test::WriteHostFile;

namespace {

// Runs body in a child that has become the ordinary user "nobody": its exit code.
int AsOrdinaryUser(const std::function<int()>& body) {
    return lumo::test::RunChild([&] { return lumo::test::BecomeOrdinaryUser() ? body() : 100; });
}

#define REQUIRE_ROOT()                                                                             \
    if (!lumo::test::IsRoot())                                                                     \
    GTEST_SKIP() << "root plays the administrator that another user attacks"

// A file of the caller's own with this text, made where no file was: whether it could be.
bool Plant(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    fchmod(fd, 0666);
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// Whether the caller could add a key of its own to a hive's file behind the registry.
bool AppendToHive(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    std::string text = "\n[HKEY_LOCAL_MACHINE\\Planted]\n\"by\"=dword:00000001\n";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Writes below HKEY_LOCAL_MACHINE\Bulk until a compaction has put a new file in the
// hive's place (or tried to, when it is made to fail).
bool WriteUntilCompacted() {
    ino_t before = InodeOf(HivePath("HKLM.reg"));
    std::string big(4000, 'x');
    for (int i = 0; i < 400; ++i) {
        Key key;
        if (Create(HKEY_LOCAL_MACHINE, "Bulk", &key) != ERROR_SUCCESS ||
            SetString(key, ("v" + std::to_string(i % 50)).c_str(), big) != ERROR_SUCCESS)
            return false;
        if (InodeOf(HivePath("HKLM.reg")) != before || faults::Calls("registry.replace") > 0)
            return true;
    }
    return false;
}

// The entries of the registry folder besides the hives, their locks and the users' folder.
std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    if (DIR* dir = opendir(hosted::RegistryFolder().c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            bool known = name == "." || name == ".." || name == "users" || name == "HKLM.reg" ||
                         name == "HKLM.lock" || name == "HKLM.count";
            if (!known)
                found.push_back(name);
        }
        closedir(dir);
    }
    return found;
}

uid_t Nobody() {
    passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

// The group that "nobody" belongs to.
std::string GroupOfNobody() {
    passwd* pw = getpwnam("nobody");
    group* g = pw ? getgrgid(pw->pw_gid) : nullptr;
    return g ? g->gr_name : "nogroup";
}

} // namespace

TEST(HiveProtection, NoOrdinaryUserTakesAHiveOverThroughTheNewFileOfACompaction) {
    REQUIRE_ROOT();
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Bulk", &key), ERROR_SUCCESS);
    // Files under the names a writer of this process could be expected to choose.
    std::string writer = std::to_string(getpid());
    AsOrdinaryUser([writer] {
        for (const std::string& suffix : {".new" + writer, ".new-" + writer, ".tmp" + writer})
            Plant(HivePath("HKLM.reg") + suffix, "Windows Registry Editor Version 5.00\n");
        return 0;
    });
    ASSERT_TRUE(WriteUntilCompacted());
    EXPECT_EQ(AsOrdinaryUser([] { return AppendToHive(HivePath("HKLM.reg")) ? 1 : 0; }), 0)
        << "the compacted hive is writable by another user";
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Planted", "by"), Err(ERROR_FILE_NOT_FOUND));
    struct stat st {};
    ASSERT_EQ(stat(HivePath("HKLM.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0002, 0u);
}

TEST(HiveProtection, NoOrdinaryUserSendsTheWritesOfAnAdministratorThroughALink) {
    REQUIRE_ROOT();
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Bulk", &key), ERROR_SUCCESS);
    // Root's own files elsewhere, which another user can name but not change.
    std::string victims = lumo::test::MakeTempFolder("victims");
    std::string writer = std::to_string(getpid());
    enum Target { AFile, NoFile, AFolder };
    struct Plant {
        std::string name; // in the registry folder
        Target target;    // what the link points to
    } plants[] = {
        {"HKLM.reg.new" + writer, AFile}, // the file a compaction of this process writes
        {"HKCR.reg", AFile},              // a hive that is not made yet
        {"HKCC.reg.lock", NoFile},        // the lock of a hive not written yet
        {"HKCC.lock", NoFile},
        {"HKCU-root.reg", AFile}, // root's own hive, not made yet
        {"users/root", AFolder},  // the folder of root's own hive
    };
    auto victim = [&](size_t i) { return victims + "/" + std::to_string(i); };
    for (size_t i = 0; i < std::size(plants); ++i) {
        if (plants[i].target == AFile)
            WriteHostFile(victim(i), "root's own\n");
        if (plants[i].target == AFolder)
            mkdir(victim(i).c_str(), 0755);
    }
    AsOrdinaryUser([&] {
        for (size_t i = 0; i < std::size(plants); ++i)
            symlink(victim(i).c_str(), HivePath(plants[i].name.c_str()).c_str());
        return 0;
    });
    ASSERT_TRUE(WriteUntilCompacted());
    Key other;
    Create(HKEY_CLASSES_ROOT, "Written", &other);
    Create(HKEY_CURRENT_CONFIG, "Written", &other);
    Create(HKEY_CURRENT_USER, "Written", &other);
    for (size_t i = 0; i < std::size(plants); ++i) {
        switch (plants[i].target) {
        case AFile:
            EXPECT_TRUE(ReadHostFile(victim(i)) == "root's own\n") << plants[i].name << ": written";
            break;
        case NoFile:
            EXPECT_NE(access(victim(i).c_str(), F_OK), 0) << plants[i].name;
            break;
        case AFolder:
            EXPECT_EQ(rmdir(victim(i).c_str()), 0) << plants[i].name << ": written into";
            break;
        }
    }
}

TEST(HiveProtection, NoOrdinaryUserHoldsOrMakesTheLockOfAHivesWriters) {
    REQUIRE_ROOT();
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Locked", &key), ERROR_SUCCESS);
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Locked", &key), ERROR_SUCCESS);
    std::vector<std::string> folders = {hosted::RegistryFolder(), hosted::UserRegistryFolder()};
    int code = AsOrdinaryUser([&] {
        // Those of the hives written: a writer waits for whoever holds one.
        for (const std::string& folder : folders) {
            DIR* dir = opendir(folder.c_str());
            while (dir) {
                dirent* e = readdir(dir);
                if (!e)
                    break;
                std::string name = e->d_name;
                if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0)
                    continue;
                int fd = open((folder + "/" + name).c_str(), O_RDONLY);
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
                    return 1;
            }
            if (dir)
                closedir(dir);
        }
        // Those of hives not written yet, and root's beside the hive it has.
        for (const char* name :
             {"HKU.lock", "HKU.reg.lock", "HKCU-root.reg.lock", "users/root/HKCU.lock.x"})
            if (Plant(HivePath(name), ""))
                return 2;
        return 0;
    });
    EXPECT_EQ(code, 0) << (code == 1 ? "held a writers' lock" : "made a lock");
}

TEST(HiveProtection, AHiveThatOthersCouldChangeIsNotUsedAndKeptAsItIs) {
    REQUIRE_ROOT();
    std::string hive = HivePath("HKLM.reg");
    std::string aside = lumo::test::MakeTempFolder("aside") + "/HKLM.reg";
    struct Case {
        const char* what;
        const char* problem;
        std::function<void()> stage, undo;
    } cases[] = {
        {"owned by an ordinary user", "who is no administrator",
         [&] { chown(hive.c_str(), Nobody(), static_cast<gid_t>(-1)); },
         [&] { chown(hive.c_str(), 0, static_cast<gid_t>(-1)); }},
        {"writable by every user", "lets others in", [&] { chmod(hive.c_str(), 0666); },
         [&] { chmod(hive.c_str(), 0644); }},
        {"writable by a group not the administrators'", "lets others in",
         [&] {
             chown(hive.c_str(), static_cast<uid_t>(-1), 4242);
             chmod(hive.c_str(), 0664);
         },
         [&] { chmod(hive.c_str(), 0644); }},
        {"with a second name", "has 2 names", [&] { link(hive.c_str(), (hive + ".x").c_str()); },
         [&] { unlink((hive + ".x").c_str()); }},
        {"a link to a hive", "is a link",
         [&] {
             rename(hive.c_str(), aside.c_str());
             symlink(aside.c_str(), hive.c_str());
         },
         [&] { rename(aside.c_str(), hive.c_str()); }},
        {"a pipe", "is not a plain file",
         [&] {
             rename(hive.c_str(), aside.c_str());
             mkfifo(hive.c_str(), 0644);
         },
         [&] {
             unlink(hive.c_str());
             rename(aside.c_str(), hive.c_str());
         }},
    };
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Trusted", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "x", 1), ERROR_SUCCESS);
    for (const Case& c : cases) {
        std::string before = ReadHostFile(hive);
        c.stage();
        // A writer looks at the file at once; so do this process's readers from then on.
        EXPECT_EQ(SetDword(key, "y", 2), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Trusted", "x"), Err(ERROR_ACCESS_DENIED))
            << c.what;
        std::string problem = hosted::RegistryProblem();
        EXPECT_NE(problem.find("HKLM.reg: not used: it "), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        // Another user's processes do not trust it either.
        EXPECT_EQ(AsOrdinaryUser([] {
                      return ReadDword(HKEY_LOCAL_MACHINE, "Trusted", "x") ==
                                     Err(ERROR_ACCESS_DENIED)
                                 ? 0
                                 : 1;
                  }),
                  0)
            << c.what;
        c.undo();
        EXPECT_EQ(ReadHostFile(hive), before) << c.what << ": nothing of it lost";
        EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Trusted", "x"), 1) << c.what;
    }
}

TEST(HiveProtection, TheNewFileOfAKilledCompactionIsRemovedByTheNextWriter) {
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Bulk", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "kept", 7), ERROR_SUCCESS);
    // A writer that stops after its new file was written, as if it was killed there.
    EXPECT_EQ(lumo::test::RunChild([] {
                  faults::Arm("registry.replace", 1, faults::Mode::FromThenOn);
                  return WriteUntilCompacted() && faults::Calls("registry.replace") > 0 ? 0 : 1;
              }),
              0);
    ASSERT_FALSE(Leftovers().empty());
    EXPECT_EQ(lumo::test::RunChild([] {
                  Key k;
                  return Create(HKEY_LOCAL_MACHINE, "Next", &k) == ERROR_SUCCESS &&
                                 SetDword(k, "x", 1) == ERROR_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Bulk", "kept"), 7);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Next", "x"), 1);
}

TEST(HiveProtection, AnAdministratorWhoIsNotRootWritesTheMachinesHivesAndIsTrusted) {
    REQUIRE_ROOT();
    // "nobody" is an administrator while the administrators group is its own.
    hosted::MachineConfig config;
    config.administrators = GroupOfNobody();
    lumo::test::ConfigureMachine(config);
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Bulk", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "root", 1), ERROR_SUCCESS);
    EXPECT_EQ(AsOrdinaryUser([] {
                  if (!IsUserAdmin())
                      return 2;
                  Key k;
                  if (Create(HKEY_LOCAL_MACHINE, "Bulk", &k) != ERROR_SUCCESS ||
                      SetDword(k, "other", 2) != ERROR_SUCCESS)
                      return 3;
                  return WriteUntilCompacted() ? 0 : 4; // the hive is then the other's file
              }),
              0);
    struct stat st {};
    ASSERT_EQ(stat(HivePath("HKLM.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Nobody());
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Bulk", "other"), 2);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Bulk", "root"), 1);
    EXPECT_EQ(SetDword(key, "again", 3), ERROR_SUCCESS);
}

TEST(HiveProtection, EachUsersHiveIsInAFolderOfTheirsAlone) {
    REQUIRE_ROOT();
    EXPECT_EQ(AsOrdinaryUser([] {
                  Key key;
                  return Create(HKEY_CURRENT_USER, "Mine", &key) == ERROR_SUCCESS &&
                                 SetDword(key, "x", 1) == ERROR_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    std::string own = hosted::RegistryFolder() + "/users/nobody";
    struct stat folder {
    }, hive{};
    ASSERT_EQ(lstat(own.c_str(), &folder), 0);
    ASSERT_EQ(lstat((own + "/HKCU.reg").c_str(), &hive), 0);
    EXPECT_EQ(folder.st_uid, Nobody());
    EXPECT_EQ(folder.st_mode & 0077, 0u);
    EXPECT_EQ(hive.st_uid, Nobody());
    // A folder another user made in root's place before root's first write, with a hive
    // of theirs in it, is neither read nor written by root.
    std::string rootsOwn = hosted::UserRegistryFolder();
    EXPECT_EQ(AsOrdinaryUser([rootsOwn] {
                  return mkdir(rootsOwn.c_str(), 0777) == 0 &&
                                 Plant(rootsOwn + "/HKCU.reg",
                                       "Windows Registry Editor Version 5.00\n\n"
                                       "[HKEY_CURRENT_USER\\Mine]\n\"x\"=dword:00000005\n")
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "Mine", "x"), Err(ERROR_ACCESS_DENIED));
    Key key;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, "Mine", &key), ERROR_ACCESS_DENIED);
    EXPECT_NE(hosted::RegistryProblem().find("users/root"), std::string::npos)
        << hosted::RegistryProblem();
}
