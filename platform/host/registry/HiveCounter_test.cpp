// The count of a hive's changes: what writers change is seen by every process at once,
// what is done to a hive's file around the registry at the next look, and a count that
// not every writer could move is not relied on.
#include "host/registry/Hive.h"
#include "host/registry/RegistryTestKeys.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace winhost;
using namespace winhost::test;

using lumo::test::ReadHostFile;
using lumo::test::WriteHostFile;

namespace {

// Adds a key with a value to the hive's file as a person's editor would, behind the
// registry's back.
void EditByHand(const char* key, DWORD value) {
    char text[128];
    std::snprintf(text, sizeof text, "\n[HKEY_LOCAL_MACHINE\\%s]\n\"x\"=dword:%08x\n", key,
                  static_cast<unsigned>(value));
    WriteHostFile(HivePath("HKLM.reg"), ReadHostFile(HivePath("HKLM.reg")) + text);
}

// A pipe to wait on the other process with.
class Signal {
public:
    Signal() {
        if (pipe(myFds) != 0)
            myFds[0] = myFds[1] = -1;
    }
    ~Signal() {
        close(myFds[0]);
        close(myFds[1]);
    }
    void Give() { (void)!write(myFds[1], "x", 1); }
    bool Take() {
        char c;
        return read(myFds[0], &c, 1) == 1;
    }

private:
    int myFds[2];
};

} // namespace

TEST(HiveCounter, AnEditByHandIsSeenAtTheNextLookAWritersChangeAtOnce) {
    lumo::test::UseTimeScale(100);
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Counted", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "x", 1), ERROR_SUCCESS);
    ASSERT_TRUE(lumo::test::ReadHostFile(HivePath("HKLM.count")).size() >= 8);
    ASSERT_EQ(lumo::test::RunChild([] {
                  Key k;
                  return Create(HKEY_LOCAL_MACHINE, "Counted", &k) == ERROR_SUCCESS &&
                                 SetDword(k, "x", 2) == ERROR_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Counted", "x"), 2);
    EditByHand("ByHand", 3);
    // A second of the machine's clock later at the latest, the file is looked at again.
    winhost::Sleep(static_cast<DWORD>(host::reg::Hive::kLookEvery));
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "ByHand", "x"), 3);
}

TEST(HiveCounter, ACountThatNotOnlyTheWritersCouldMoveIsNotUsed) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "root plays the administrator whose count another user could hold";
    lumo::test::UseTimeScale(100);
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Counted", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "x", 1), ERROR_SUCCESS);
    // Others could hold such a count still while the hive changes: a reader that finds it
    // so (at its next look, a second of the machine's clock later at the latest) looks at
    // the hive's file at every call from then on, and sees an edit by hand at once.
    ASSERT_EQ(chmod(HivePath("HKLM.count").c_str(), 0666), 0);
    Signal loaded, edited;
    int pid = lumo::test::StartChild([&] {
        winhost::Sleep(static_cast<DWORD>(host::reg::Hive::kLookEvery));
        if (ReadDword(HKEY_LOCAL_MACHINE, "Counted", "x") != 1)
            return 1;
        loaded.Give();
        if (!edited.Take())
            return 2;
        return ReadDword(HKEY_LOCAL_MACHINE, "ByHand", "x") == 3 ? 0 : 3;
    });
    ASSERT_TRUE(loaded.Take());
    EditByHand("ByHand", 3);
    edited.Give();
    EXPECT_EQ(lumo::test::WaitChild(pid), 0);
}
