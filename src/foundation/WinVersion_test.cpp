#include "foundation/WinVersion.h"
#include "support/TestMachine.h"

#include <gtest/gtest.h>

using Zorvik::System::WinVersion;

TEST(WinVersion, PredicatesOverTheSystemsOfBothFamilies) {
    struct Case {
        WinVersion::Record record;
        bool nt, nt5, xp, vista, win9x;
        const char* text;
    } cases[] = {
        {{2, 4, 0, 6, 0}, true, false, false, false, false, "2,4,0,6,0"}, // NT 4
        {{2, 5, 0, 4, 0}, true, true, false, false, false, "2,5,0,4,0"},  // 2000
        {{2, 5, 1, 2, 0}, true, true, true, false, false, "2,5,1,2,0"},   // XP SP2
        {{2, 5, 2, 1, 0}, true, true, true, false, false, "2,5,2,1,0"},   // 2003 SP1
        {{2, 6, 0, 1, 0}, true, true, false, true, false, "2,6,0,1,0"}, // Vista: not "XP or later"
        {{2, 6, 1, 1, 0}, true, true, true, true, false, "2,6,1,1,0"},  // 7
        {{2, 10, 0, 0, 0}, true, true, false, true, false, "2,10,0,0,0"},   // 10
        {{1, 4, 10, 0, 0}, false, false, false, false, true, "1,4,10,0,0"}, // 98
        {{0, 3, 10, 0, 0}, false, false, false, false, false, "0,3,10,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WinVersion::IsNT(c.record), c.nt);
        EXPECT_EQ(WinVersion::IsNT5OrLater(c.record), c.nt5);
        EXPECT_EQ(WinVersion::IsXPOrLater(c.record), c.xp);
        EXPECT_EQ(WinVersion::IsVistaOrLater(c.record), c.vista);
        EXPECT_EQ(WinVersion::IsWin9x(c.record), c.win9x);
        EXPECT_EQ(WinVersion::Text(c.record), c.text);
    }
}

TEST(WinVersion, ReadFromTheMachineWithTheExtendedRecord) {
    // A new machine is XP with service pack 2.
    EXPECT_EQ(WinVersion::Text(), "2,5,1,2,0");
    EXPECT_TRUE(WinVersion::IsXPOrLater());
}

TEST(WinVersion, TheNinetyFiveFamilyGivesOnlyThePlainRecord) {
    winhost::hosted::MachineConfig config;
    config.os = "me";
    lumo::test::ConfigureMachine(config);
    EXPECT_EQ(WinVersion::Text(), "1,4,90,0,0");
    EXPECT_TRUE(WinVersion::IsWin9x());
    EXPECT_FALSE(WinVersion::IsNT());
}
