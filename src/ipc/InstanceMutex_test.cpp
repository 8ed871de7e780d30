#include "ipc/GlobalObjectName.h"
#include "ipc/InstanceMutex.h"
#include "support/ChildProcess.h"
#include "support/Note.h"
#include "support/TestMachine.h"
#include "winhost/handle.h"

#include <gtest/gtest.h>

using Zorvik::Com::GlobalObjectName;
using Zorvik::Com::InstanceMutex;

namespace {

constexpr const char* kMarker = "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835_UI_guid";

TEST(InstanceMutex, ExistsOnlyWhileSomeProcessKeepsItOpen) {
    EXPECT_FALSE(InstanceMutex::Exists(kMarker));
    EXPECT_FALSE(InstanceMutex::Exists(kMarker)); // Exists itself leaves nothing behind
    lumo::test::Note opened, done;
    int child = lumo::test::StartChild([&] {
        HANDLE h = InstanceMutex::Open(kMarker);
        opened.Send(h ? 'y' : 'n');
        done.Receive();
        return 0;
    });
    EXPECT_EQ(opened.Receive(), 'y');
    EXPECT_TRUE(InstanceMutex::Exists(kMarker));
    bool createdNew = true;
    HANDLE mine = InstanceMutex::Create(kMarker, createdNew);
    ASSERT_TRUE(mine);
    EXPECT_FALSE(createdNew);
    done.Send();
    lumo::test::WaitChild(child);
    EXPECT_TRUE(InstanceMutex::Exists(kMarker)); // this process still has it
    winhost::CloseHandle(mine);
    EXPECT_FALSE(InstanceMutex::Exists(kMarker));
}

// The marker is open to every user: an ordinary user's UI process sees the one that an
// administrator's process keeps, and holds it too while its dialog runs.
TEST(InstanceMutex, IsVisibleToOrdinaryUsers) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "needs root to drop to an ordinary user";
    HANDLE marker = InstanceMutex::Open(kMarker);
    ASSERT_TRUE(marker);
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 90;
                  bool createdNew = true;
                  HANDLE mine = InstanceMutex::Create(kMarker, createdNew);
                  if (!mine)
                      return 1; // refused: Exists alone would not tell
                  winhost::CloseHandle(mine);
                  return !createdNew && InstanceMutex::Exists(kMarker) ? 0 : 2;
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
