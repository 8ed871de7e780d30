// Machine-wide named mutexes, events and file mappings, tried between real processes.
#include "support/ChildProcess.h"
#include "support/Note.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/memory.h"
#include "winhost/security.h"
#include "winhost/sync.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace winhost;
using lumo::test::KillChild;
using lumo::test::Note;
using lumo::test::RunChild;
using lumo::test::StartChild;
using lumo::test::WaitChild;

namespace {

struct Handle {
    HANDLE h = nullptr;
    DWORD error = 0;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle), error(GetLastError()) {}
    Handle(const Handle&) = delete;
    Handle& operator=(Handle&& o) noexcept {
        std::swap(h, o.h);
        std::swap(error, o.error);
        return *this;
    }
    ~Handle() {
        if (h)
            CloseHandle(h);
    }
};

// A descriptor with an access list for the system and the administrators alone, as the
// pipes make it; one with a null access list, as the UI marker has; and one without any
// access list, which leaves the creator's default protection.
struct Descriptors {
    PSID system = nullptr, admins = nullptr;
    PACL acl = nullptr;
    SECURITY_DESCRIPTOR adminsOnly{}, open{}, noAcl{};
    SECURITY_ATTRIBUTES adminsOnlyAttributes{sizeof(SECURITY_ATTRIBUTES), &adminsOnly, TRUE};
    SECURITY_ATTRIBUTES openAttributes{sizeof(SECURITY_ATTRIBUTES), &open, TRUE};
    SECURITY_ATTRIBUTES noAclAttributes{sizeof(SECURITY_ATTRIBUTES), &noAcl, TRUE};
    Descriptors() {
        AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0,
                                 0, 0, 0, &system);
        AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                 DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
        EXPLICIT_ACCESS_A entries[2]{};
        PSID sids[2] = {system, admins};
        for (int i = 0; i < 2; ++i) {
            entries[i].grfAccessPermissions = GENERIC_ALL;
            entries[i].grfAccessMode = SET_ACCESS;
            entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
            entries[i].Trustee.ptstrName = static_cast<LPSTR>(sids[i]);
        }
        EXPECT_EQ(SetEntriesInAclA(2, entries, nullptr, &acl), ERROR_SUCCESS);
        InitializeSecurityDescriptor(&adminsOnly, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&adminsOnly, TRUE, acl, FALSE);
        InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
        InitializeSecurityDescriptor(&noAcl, SECURITY_DESCRIPTOR_REVISION);
    }
    ~Descriptors() {
        LocalFree(acl);
        FreeSid(system);
        FreeSid(admins);
    }
};

std::string OwnerText(HANDLE object) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return "?";
    std::string text;
    auto* sid = static_cast<SID*>(owner);
    text = std::to_string(sid->SubAuthority[0]);
    LocalFree(sd);
    return text;
}

TEST(NamedObjects, CreateTwiceGivesTheSameObjectAndReportsThatItExisted) {
    Handle first(CreateMutexA(nullptr, TRUE, "Global\\lumo-same"));
    ASSERT_TRUE(first.h);
    EXPECT_EQ(first.error, ERROR_SUCCESS);
    Handle second(CreateMutexA(nullptr, TRUE, "lumo-same")); // the prefix names the same one
    ASSERT_TRUE(second.h);
    EXPECT_EQ(second.error, ERROR_ALREADY_EXISTS);
    Handle opened(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Local\\lumo-same"));
    ASSERT_TRUE(opened.h);
    // One mutex: the creator owns it once (the second creation's wish was ignored) and may
    // take it again through any handle.
    EXPECT_EQ(WaitForSingleObject(opened.h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(second.h));
    EXPECT_TRUE(ReleaseMutex(first.h));
    EXPECT_FALSE(ReleaseMutex(first.h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(NamedObjects, NamesAreCheckedForKindLengthAndPresence) {
    Handle event(CreateEventA(nullptr, TRUE, FALSE, "lumo-kind"));
    ASSERT_TRUE(event.h);
    struct Case {
        const char* what;
        HANDLE (*call)();
        DWORD error;
    } cases[] = {
        {"mutex over an event", [] { return CreateMutexA(nullptr, FALSE, "lumo-kind"); },
         ERROR_INVALID_HANDLE},
        {"open a missing mutex", [] { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "lumo-none"); },
         ERROR_FILE_NOT_FOUND},
        {"open a missing event", [] { return OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-none"); },
         ERROR_FILE_NOT_FOUND},
        {"open a missing mapping",
         [] { return OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "lumo-none"); },
         ERROR_FILE_NOT_FOUND},
        {"a path", [] { return CreateMutexA(nullptr, FALSE, "lumo\\sub"); }, ERROR_PATH_NOT_FOUND},
        {"too long", [] { return CreateMutexA(nullptr, FALSE, std::string(300, 'n').c_str()); },
         ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        HANDLE h = c.call();
        EXPECT_EQ(h, nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(NamedObjects, ThatLivesWhileAnyProcessHoldsItAndGoesWithTheLast) {
    Note ready, done;
    int child = StartChild([&] {
        HANDLE h = CreateEventA(nullptr, TRUE, TRUE, "lumo-life");
        ready.Send();
        done.Receive();
        CloseHandle(h);
        return 0;
    });
    ASSERT_EQ(ready.Receive(), 'x');
    {
        Handle opened(OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-life"));
        ASSERT_TRUE(opened.h);
        EXPECT_EQ(WaitForSingleObject(opened.h, 0), WAIT_OBJECT_0); // the child's state
        done.Send();
        EXPECT_EQ(WaitChild(child), 0);
        // The child has closed; this process still holds it.
        Handle again(OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-life"));
        EXPECT_TRUE(again.h);
    }
    Handle gone(OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-life"));
    EXPECT_EQ(gone.h, nullptr);
    EXPECT_EQ(gone.error, ERROR_FILE_NOT_FOUND);
}

TEST(NamedObjects, OfAProcessKilledWithoutClosingGoAndTheNextStartIsClean) {
    Note ready;
    int child = StartChild([&] {
        CreateMutexA(nullptr, TRUE, "lumo-crash-mutex");
        HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                      "lumo-crash-mapping");
        static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0))[0] = 'c';
        ready.Send();
        for (;;)
            pause();
        return 0;
    });
    ASSERT_EQ(ready.Receive(), 'x');
    KillChild(child);
    WaitChild(child);
    // A fresh start creates both anew: nothing of the dead process is left.
    Handle mutex(CreateMutexA(nullptr, TRUE, "lumo-crash-mutex"));
    ASSERT_TRUE(mutex.h);
    EXPECT_EQ(mutex.error, ERROR_SUCCESS);
    Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                      "lumo-crash-mapping"));
    ASSERT_TRUE(mapping.h);
    EXPECT_EQ(mapping.error, ERROR_SUCCESS);
    auto* view = static_cast<char*>(MapViewOfFile(mapping.h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(view);
    EXPECT_EQ(view[0], 0);
    UnmapViewOfFile(view);
}

TEST(NamedObjects, AWaitingProcessWakesWhenTheOwnerReleasesOrDies) {
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "owner killed" : "owner releases");
        Note owned, release;
        int child = StartChild([&] {
            HANDLE m = CreateMutexA(nullptr, TRUE, "lumo-owner");
            owned.Send();
            release.Receive();
            ReleaseMutex(m);
            return 0;
        });
        ASSERT_EQ(owned.Receive(), 'x');
        Handle mutex(CreateMutexA(nullptr, FALSE, "lumo-owner"));
        ASSERT_EQ(mutex.error, ERROR_ALREADY_EXISTS);
        EXPECT_EQ(WaitForSingleObject(mutex.h, 50), WAIT_TIMEOUT);
        // The wait begins before the owner lets go (it has no time limit).
        int waker = StartChild([&] {
            if (kill)
                KillChild(child);
            else
                release.Send();
            return 0;
        });
        EXPECT_EQ(WaitForSingleObject(mutex.h, INFINITE), kill ? WAIT_ABANDONED : WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex.h));
        WaitChild(waker);
        WaitChild(child);
    }
}

TEST(NamedObjects, AThreadThatEndsOwningANamedMutexAbandonsIt) {
    Handle mutex(CreateMutexA(nullptr, FALSE, "lumo-thread-owner"));
    EXPECT_EQ(RunChild([] {
                  // The child's main thread owns it and the child exits without releasing.
                  HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "lumo-thread-owner");
                  return WaitForSingleObject(m, 0) == WAIT_OBJECT_0 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(WaitForSingleObject(mutex.h, 5000), WAIT_ABANDONED);
}

TEST(NamedObjects, EventsWakeWaitersOfAnotherProcess) {
    Handle manual(CreateEventA(nullptr, TRUE, FALSE, "lumo-manual"));
    Handle automatic(CreateEventA(nullptr, FALSE, FALSE, "lumo-auto"));
    Note waiting;
    int child = StartChild([&] {
        HANDLE a = OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-auto");
        HANDLE m = OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-manual");
        waiting.Send();
        if (WaitForSingleObject(a, INFINITE) != WAIT_OBJECT_0)
            return 1;
        // The wait took the auto-reset event; the manual one stays set.
        if (WaitForSingleObject(a, 0) != WAIT_TIMEOUT)
            return 2;
        return WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0 &&
                       WaitForSingleObject(m, 0) == WAIT_OBJECT_0
                   ? 0
                   : 3;
    });
    ASSERT_EQ(waiting.Receive(), 'x');
    EXPECT_TRUE(SetEvent(automatic.h));
    EXPECT_TRUE(SetEvent(manual.h));
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic.h, 0), WAIT_TIMEOUT);
}

TEST(NamedObjects, AJointWaitTakesANamedMutexAndEventOfAnotherProcessTogether) {
    Handle mutex(CreateMutexA(nullptr, FALSE, "lumo-joint-mutex"));
    Handle event(CreateEventA(nullptr, FALSE, FALSE, "lumo-joint-event"));
    Note owned, setEvent, release;
    int child = StartChild([&] {
        HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "lumo-joint-mutex");
        HANDLE e = OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-joint-event");
        WaitForSingleObject(m, INFINITE);
        owned.Send();
        setEvent.Receive();
        SetEvent(e); // the mutex is still the child's: the joint wait must not end yet
        release.Receive();
        ReleaseMutex(m);
        return 0;
    });
    ASSERT_EQ(owned.Receive(), 'x');
    HANDLE both[2] = {mutex.h, event.h};
    int helper = StartChild([&] {
        setEvent.Send();
        usleep(100000);
        release.Send();
        return 0;
    });
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    // Both were taken in one step: the auto-reset event is clear, the mutex is ours.
    EXPECT_EQ(WaitForSingleObject(event.h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.h));
    WaitChild(helper);
    EXPECT_EQ(WaitChild(child), 0);
}

TEST(NamedObjects, AMappingSharesItsBytesAndKeepsItsSize) {
    Handle mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, "lumo-bytes"));
    ASSERT_TRUE(mapping.h);
    EXPECT_EQ(mapping.error, ERROR_SUCCESS);
    EXPECT_EQ(RunChild([] {
                  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                10, "lumo-bytes");
                  if (!m || GetLastError() != ERROR_ALREADY_EXISTS)
                      return 1;
                  // The existing size holds, not the one asked for.
                  auto* v = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
                  if (!v)
                      return 2;
                  std::memcpy(v + 99990, "from child", 10);
                  return UnmapViewOfFile(v) ? 0 : 3;
              }),
              0);
    auto* view = static_cast<char*>(MapViewOfFile(mapping.h, FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(view);
    EXPECT_EQ(std::string(view + 99990, 10), "from child");
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);

    struct Case {
        DWORD high, low;
        SIZE_T bytes;
        DWORD error;
    } bad[] = {{0, 100, 0, ERROR_MAPPED_ALIGNMENT},
               {0, 65536, 40000, ERROR_ACCESS_DENIED},
               {0, 131072, 0, ERROR_ACCESS_DENIED}};
    for (const Case& c : bad) {
        EXPECT_EQ(MapViewOfFile(mapping.h, FILE_MAP_READ, c.high, c.low, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << c.low;
    }
}

TEST(NamedObjects, AViewKeepsItsMappingAfterTheHandleIsClosed) {
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                  "lumo-view-keeps");
    auto* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    CloseHandle(h);
    view[0] = 'v';
    Handle again(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "lumo-view-keeps"));
    ASSERT_TRUE(again.h);
    auto* second = static_cast<char*>(MapViewOfFile(again.h, FILE_MAP_READ, 0, 0, 1));
    EXPECT_EQ(second[0], 'v');
    UnmapViewOfFile(second);
    UnmapViewOfFile(view);
}

TEST(NamedObjects, MappingFaultsAndBadArguments) {
    faults::Arm("mapping.create", 1);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, "lumo-f"),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    Handle mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, "lumo-f"));
    ASSERT_TRUE(mapping.h);
    faults::Arm("mapping.view", 1, faults::Mode::Once, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(MapViewOfFile(mapping.h, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "lumo-z"),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateFileMappingA(nullptr, nullptr, PAGE_READWRITE, 0, 10, "lumo-z"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Who may open what: the administrators' objects stay theirs, the UI marker's kind is
// open to every user.
TEST(NamedObjects, ProtectionFollowsTheAdministratorIdentity) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an ordinary user";
    Descriptors d;
    Handle adminMutex(CreateMutexA(&d.adminsOnlyAttributes, FALSE, "lumo-admin-mutex"));
    Handle adminEvent(CreateEventA(&d.adminsOnlyAttributes, TRUE, FALSE, "lumo-admin-event"));
    Handle adminMapping(CreateFileMappingA(INVALID_HANDLE_VALUE, &d.adminsOnlyAttributes,
                                           PAGE_READWRITE, 0, 64, "lumo-admin-mapping"));
    Handle defaultMutex(CreateMutexA(nullptr, FALSE, "lumo-default-mutex"));
    Handle noAclMutex(CreateMutexA(&d.noAclAttributes, FALSE, "lumo-noacl-mutex"));
    Handle noAclMapping(CreateFileMappingA(INVALID_HANDLE_VALUE, &d.noAclAttributes, PAGE_READWRITE,
                                           0, 64, "lumo-noacl-mapping"));
    Handle openMutex(CreateMutexA(&d.openAttributes, FALSE, "lumo-open-mutex"));
    Handle openMapping(CreateFileMappingA(INVALID_HANDLE_VALUE, &d.openAttributes, PAGE_READWRITE,
                                          0, 64, "lumo-open-mapping"));
    EXPECT_EQ(OwnerText(adminMutex.h), "18"); // made by the system account
    EXPECT_EQ(
        RunChild([] {
            if (!lumo::test::BecomeOrdinaryUser())
                return 90;
            struct Case {
                HANDLE (*call)();
                DWORD error;
            } cases[] = {
                {[] { return CreateMutexA(nullptr, FALSE, "lumo-admin-mutex"); },
                 ERROR_ACCESS_DENIED},
                {[] { return OpenEventA(EVENT_ALL_ACCESS, FALSE, "lumo-admin-event"); },
                 ERROR_ACCESS_DENIED},
                {[] { return OpenFileMappingA(FILE_MAP_READ, FALSE, "lumo-admin-mapping"); },
                 ERROR_ACCESS_DENIED},
                {[] { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "lumo-default-mutex"); },
                 ERROR_ACCESS_DENIED},
                {[] { return CreateMutexA(nullptr, FALSE, "lumo-noacl-mutex"); },
                 ERROR_ACCESS_DENIED},
                {[] { return OpenFileMappingA(FILE_MAP_READ, FALSE, "lumo-noacl-mapping"); },
                 ERROR_ACCESS_DENIED},
                {[] { return CreateMutexA(nullptr, FALSE, "lumo-open-mutex"); },
                 ERROR_ALREADY_EXISTS},
                {[] { return OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "lumo-open-mapping"); },
                 ERROR_SUCCESS},
            };
            int failed = 0;
            for (const Case& c : cases) {
                SetLastError(0);
                HANDLE h = c.call();
                DWORD e = GetLastError();
                bool ok =
                    c.error == ERROR_ACCESS_DENIED ? (!h && e == c.error) : (h && e == c.error);
                failed = failed * 2 + (ok ? 0 : 1);
            }
            HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "lumo-open-mapping");
            auto* v = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
            if (!v)
                return 91;
            v[0] = 'u';
            // A name the ordinary user takes first is the user's.
            HANDLE squat = CreateMutexA(nullptr, FALSE, "lumo-squatted");
            return squat && OwnerText(squat) == "21" ? failed : 92;
        }),
        0);
    auto* view = static_cast<char*>(MapViewOfFile(openMapping.h, FILE_MAP_READ, 0, 0, 0));
    EXPECT_EQ(view[0], 'u');
    UnmapViewOfFile(view);
}

// Two machine folders are two machines: a name of one is unknown to the other.
TEST(NamedObjects, BelongToOneMachineFolderOnly) {
    Handle mine(CreateMutexA(nullptr, FALSE, "lumo-machine-only"));
    std::string other = lumo::test::MakeTempFolder("other-machine");
    std::string child =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumo-test-child";
    auto run = [&](const std::string& machine) {
        std::string variable = "LUMO_MACHINE=" + machine;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LUMO_MACHINE=", 13) != 0)
                env.push_back(*e);
        env.push_back(variable.data());
        env.push_back(nullptr);
        const char* argv[] = {child.c_str(), "mutex", "lumo-machine-only", nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, child.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                        env.data()) != 0)
            return -1;
        return WaitChild(pid);
    };
    EXPECT_EQ(run(lumo::test::MachineFolder()), 1); // exists on this machine
    EXPECT_EQ(run(other), 0);                       // new on the other
}

} // namespace
