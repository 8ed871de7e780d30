#include "ipc/GlobalObjectName.h"
#include "ipc/InstanceMutex.h"
#include "support/ChildProcess.h"
#include "support/TestMachine.h"
#include "winhost/handle.h"

#include <gtest/gtest.h>
#include <unistd.h>

using Zorvik::Com::GlobalObjectName;
using Zorvik::Com::InstanceMutex;

namespace {

constexpr const char* kMarker = "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835_UI_guid";

TEST(InstanceMutex, ExistsOnlyWhileSomeProcessKeepsItOpen) {
    EXPECT_FALSE(InstanceMutex::Exists(kMarker));
    EXPECT_FALSE(InstanceMutex::Exists(kMarker)); // Exists itself leaves nothing behind
    int fds[2], done[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(pipe(done), 0);
    int child = lumo::test::StartChild([&] {
        HANDLE h = InstanceMutex::Open(kMarker);
        char c = h ? 'y' : 'n';
        (void)!write(fds[1], &c, 1);
        (void)!read(done[0], &c, 1);
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_TRUE(InstanceMutex::Exists(kMarker));
    bool createdNew = true;
    HANDLE mine = InstanceMutex::Create(kMarker, createdNew);
    ASSERT_TRUE(mine);
    EXPECT_FALSE(createdNew);
    (void)!write(done[1], "x", 1);
    lumo::test::WaitChild(child);
    EXPECT_TRUE(InstanceMutex::Exists(kMarker)); // this process still has it
    winhost::CloseHandle(mine);
    EXPECT_FALSE(InstanceMutex::Exists(kMarker));
    for (int fd : {fds[0], fds[1], done[0], done[1]})
        close(fd);
}

// The marker has no access list: an ordinary user's UI process sees the one that an
// administrator's process keeps.
TEST(InstanceMutex, IsVisibleToOrdinaryUsers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an ordinary user";
    HANDLE marker = InstanceMutex::Open(kMarker);
    ASSERT_TRUE(marker);
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 90;
                  return InstanceMutex::Exists(kMarker) ? 0 : 1;
              }),
              0);
    winhost::CloseHandle(marker);
}

TEST(GlobalObjectName, HasTheGlobalPrefixFromNt5On) {
    struct Case {
        const char* os;
        std::string expected;
    } cases[] = {{"nt4", "X_Pipe"},
                 {"2000", "Global\\X_Pipe"},
                 {"xp-sp2", "Global\\X_Pipe"},
                 {"win10", "Global\\X_Pipe"},
                 {"98", "X_Pipe"}};
    for (const Case& c : cases) {
        EXPECT_EQ(lumo::test::RunChild([&] {
                      // Each system in a machine of its own, read fresh by a new process.
                      winhost::hosted::MachineConfig config;
                      config.os = c.os;
                      lumo::test::ConfigureMachine(config);
                      return GlobalObjectName("X_Pipe") == c.expected ? 0 : 1;
                  }),
                  0)
            << c.os;
    }
}

} // namespace
