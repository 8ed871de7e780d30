// The machine's table of named objects against another user of the machine: nothing that
// an ordinary user puts where the table or a mapping's file belongs (a table of their
// own, a link, a pipe) is used by an administrator's process, and a machine that an
// ordinary user made for themselves works for them. Root plays the administrator;
// children that drop to "nobody" play the other user.
#include "host/MachineObjects.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/memory.h"
#include "winhost/sync.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace winhost;
using lumo::test::ReadHostFile;
using lumo::test::RunAsOrdinaryUser;
using lumo::test::RunChild;
using lumo::test::WriteHostFile;

namespace {

#define REQUIRE_ROOT()                                                                             \
    if (!lumo::test::IsRoot())                                                                     \
    GTEST_SKIP() << "root plays the administrator that another user attacks"

std::string ObjectsFolder() {
    return hosted::RunFolder() + "/kernel";
}

std::string TablePath() {
    return ObjectsFolder() + "/" + winhost::host::ObjectTableName();
}

// The objects folder as the former layout left it, open to every user as /tmp is, with
// no table in it yet.
void UseFormerObjectsFolder() {
    unlink(TablePath().c_str());
    ASSERT_EQ(chmod(ObjectsFolder().c_str(), 01777), 0);
}

// Whether a new process of the caller (which maps no table yet) can make a named object.
bool MakesANamedObject() {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "lumo-table-user");
    if (mutex)
        CloseHandle(mutex);
    return mutex != nullptr;
}

// A signal from one process to another over a pipe: the one who waits gives up its own
// writing end first, so that it learns when the other has ended without a word.
struct Signal {
    int fds[2] = {-1, -1};
    Signal() { EXPECT_EQ(pipe(fds), 0); }
    ~Signal() {
        Close();
        close(fds[0]);
    }
    void Give() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    bool Wait() {
        Close();
        char c = 0;
        return read(fds[0], &c, 1) == 1;
    }
    void Close() {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
};

// Runs body in a child that makes a named mapping and holds it until done is closed.
int HoldMapping(const char* name, Signal& ready, Signal& done,
                const std::function<bool()>& becomeUser) {
    return lumo::test::StartChild([&] {
        if (!becomeUser())
            return lumo::test::kNoOrdinaryUser;
        HANDLE mapping =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
        auto* view = static_cast<char*>(
            mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr);
        if (!view)
            return 1;
        view[0] = 'm';
        ready.Give();
        done.Wait();
        return 0;
    });
}

} // namespace

TEST(ObjectTable, NothingAnotherUserPutsInPlaceOfTheTableIsUsed) {
    REQUIRE_ROOT();
    // The machine is in use: what follows is a process's first named object.
    ASSERT_EQ(RunChild([] { return MakesANamedObject() ? 0 : 1; }), 0);
    std::string victims = lumo::test::MakeTempFolder("victims");
    // A table of root's elsewhere, as it was made, which a link could lead root's processes
    // to use and write.
    std::string fresh = ReadHostFile(TablePath());
    ASSERT_EQ(fresh.size(), sizeof(host::TableHeader));
    std::string rootsTable = victims + "/table";
    struct Plant {
        const char* what;
        std::function<bool(const std::string& at)> make;
    } plants[] = {
        {"a table of the other user's own",
         [&](const std::string& at) {
             WriteHostFile(at, fresh);
             return chmod(at.c_str(), 0666) == 0;
         }},
        {"a link to a table of root's",
         [&](const std::string& at) { return symlink(rootsTable.c_str(), at.c_str()) == 0; }},
        {"a pipe", [](const std::string& at) { return mkfifo(at.c_str(), 0666) == 0; }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        UseFormerObjectsFolder();
        WriteHostFile(rootsTable, fresh);
        ASSERT_EQ(RunAsOrdinaryUser([&] { return plant.make(TablePath()) ? 0 : 1; }), 0)
            << "cannot be planted";
        // What the other user put there goes, and a table of root's takes its place.
        EXPECT_EQ(RunChild([] { return MakesANamedObject() ? 0 : 1; }), 0);
        EXPECT_TRUE(ReadHostFile(rootsTable) == fresh) << "root's table was written through a link";
        struct stat st {};
        ASSERT_EQ(lstat(TablePath().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        // The table stays every user's: the other user can neither keep the others out of
        // it nor use one of their own.
        EXPECT_EQ(RunAsOrdinaryUser([] { return chmod(TablePath().c_str(), 0600) == 0 ? 1 : 0; }),
                  0);
        EXPECT_EQ(RunAsOrdinaryUser([] { return MakesANamedObject() ? 0 : 1; }), 0);
    }
}

TEST(ObjectTable, TheMachinesOwnerClosesTheObjectsFolderAndMakesTheTableFirst) {
    REQUIRE_ROOT();
    UseFormerObjectsFolder();
    ASSERT_EQ(RunAsOrdinaryUser([] {
                  WriteHostFile(TablePath(), std::string(sizeof(host::TableHeader), '\0'));
                  return chmod(TablePath().c_str(), 0600);
              }),
              0);
    // Made anew as the machine is set up (or first used by its owner).
    std::string error;
    ASSERT_TRUE(hosted::InitMachine(lumo::test::MachineFolder(), {}, &error)) << error;
    struct stat st {};
    ASSERT_EQ(lstat(ObjectsFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 01002, 0u) << "others can still put entries in the objects folder";
    ASSERT_EQ(lstat(TablePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(RunAsOrdinaryUser([] {
                  return unlink(TablePath().c_str()) == 0 || mkfifo(TablePath().c_str(), 0666) == 0;
              }),
              0);
    EXPECT_EQ(RunAsOrdinaryUser([] { return MakesANamedObject() ? 0 : 1; }), 0);
}

// The backing file of a mapping lies in a folder every user writes, and its number in the
// table, which every user's process maps: the administrator's process opens only the file
// that the mapping's creator made, never what a link there points to.
TEST(ObjectTable, AMappingIsBackedOnlyByTheFileItsCreatorMade) {
    REQUIRE_ROOT();
    std::string victim = lumo::test::MakeTempFolder("victims") + "/file";
    const std::string rootsOwn(8192, 'r');
    WriteHostFile(victim, rootsOwn);
    Signal ready, done;
    int holder = HoldMapping("lumo-redirected", ready, done, [] { return true; });
    ASSERT_TRUE(ready.Wait());
    int redirected = RunAsOrdinaryUser([&] {
        DWORD error = 0;
        host::MachineObjects* table = host::MachineObjects::Instance(&error);
        if (!table)
            return 1;
        constexpr uint32_t kPlanted = 4000000000u;
        if (symlink(victim.c_str(), table->MappingPath(kPlanted).c_str()) != 0)
            return 2;
        table->Lock();
        host::SharedEntry* entry = table->Find("lumo-redirected");
        if (entry)
            entry->fileId = kPlanted;
        table->Unlock();
        return entry ? 0 : 3;
    });
    ASSERT_EQ(redirected, 0);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "lumo-redirected");
    if (mapping) {
        if (void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) {
            std::memset(view, 'x', 16);
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
    }
    EXPECT_EQ(mapping, nullptr);
    EXPECT_TRUE(ReadHostFile(victim) == rootsOwn) << "root's file was written through a link";
    done.Close();
    EXPECT_EQ(lumo::test::WaitChild(holder), 0);
}

TEST(ObjectTable, AnOrdinaryUsersMappingReachesTheAdministrators) {
    REQUIRE_ROOT();
    Signal ready, done;
    int holder = HoldMapping("lumo-users-mapping", ready, done,
                             [] { return lumo::test::BecomeOrdinaryUser(); });
    ASSERT_TRUE(ready.Wait());
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "lumo-users-mapping");
    ASSERT_NE(mapping, nullptr) << GetLastError();
    auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 'm');
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    done.Close();
    EXPECT_EQ(lumo::test::WaitChild(holder), 0);
}

TEST(ObjectTable, AMachineAnOrdinaryUserMadeForThemselvesWorksForThem) {
    std::string folder = lumo::test::MakeTempFolder("own");
    if (lumo::test::IsRoot()) {
        passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    int code = RunChild([&] {
        if (lumo::test::IsRoot() && !lumo::test::BecomeOrdinaryUser())
            return lumo::test::kNoOrdinaryUser;
        std::string machine = folder + "/machine";
        std::string error;
        if (!hosted::UseMachine(machine) || !hosted::EnsureMachine(&error))
            return 1;
        // Another process of the user, which maps the table for itself once the object is
        // made.
        Signal made;
        int other = lumo::test::StartChild([&] {
            if (!made.Wait())
                return 10;
            HANDLE again = CreateMutexA(nullptr, FALSE, "lumo-own-machine");
            return again && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 11;
        });
        HANDLE mutex = CreateMutexA(nullptr, FALSE, "lumo-own-machine");
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                            "lumo-own-mapping");
        struct stat st {};
        bool own = lstat((machine + "/run/kernel/" + winhost::host::ObjectTableName()).c_str(),
                         &st) == 0 &&
                   st.st_uid == geteuid();
        if (mutex && mapping && own)
            made.Give();
        made.Close();
        int found = lumo::test::WaitChild(other);
        return !mutex || !mapping ? 2 : !own ? 3 : found;
    });
    EXPECT_EQ(code, 0);
}

// A machine outlives the builds that use it: a table that a build of another layout left
// (here, one of the former name and another size, as an administrator's process made it)
// is not this build's, and it neither stops this build's named objects nor is touched.
TEST(ObjectTable, ATableOfAnotherLayoutIsLeftToTheBuildsOfThatLayout) {
    ASSERT_EQ(RunChild([] { return MakesANamedObject() ? 0 : 1; }), 0);
    std::string other = ObjectsFolder() + "/objects";
    ASSERT_NE(other, TablePath());
    std::string former(sizeof(host::TableHeader) / 2, '\x5a');
    WriteHostFile(other, former);
    ASSERT_EQ(chmod(other.c_str(), 0666), 0);
    ASSERT_EQ(unlink(TablePath().c_str()), 0); // as if this build came to the machine now
    EXPECT_EQ(RunChild([] { return MakesANamedObject() ? 0 : 1; }), 0);
    EXPECT_EQ(ReadHostFile(other), former);
}
