#include "winhost/faults.h"
#include "winhost/text.h"

#include <gtest/gtest.h>

using namespace winhost;

TEST(Text, Windows1252RoundTripsThroughUtf16) {
    std::string ansi = "Caf\xE9 \x80 \x9F \x81";
    std::u16string wide = AnsiToWide(ansi);
    EXPECT_EQ(wide, u"Caf\u00E9 \u20AC \u0178 \u0081");
    EXPECT_EQ(WideToAnsi(wide), ansi);
    EXPECT_EQ(WideToAnsi(u"\u4E2D x"), "? x");
    EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide("\xFF" "a"), u"\uFFFD" u"a");
}

TEST(Text, CaseFoldingOfTheCodePage) {
    EXPECT_TRUE(AnsiEqualNoCase("Velk LUMO port", "VELK lumo PORT"));
    EXPECT_TRUE(AnsiEqualNoCase("\xE9t\xE9", "\xC9T\xC9"));
    EXPECT_LT(AnsiCompareNoCase("abc", "ABD"), 0);
    EXPECT_LT(AnsiCompareNoCase("ab", "ABC"), 0);
    EXPECT_EQ(AnsiCompareNoCase("Zz", "zZ"), 0);
}

TEST(Faults, NthCallFailsOnceOrFromThenOn) {
    DWORD error = 0;
    faults::Arm("test.point", 3, faults::Mode::Once, 1234);
    EXPECT_FALSE(faults::Hit("test.point", &error));
    EXPECT_FALSE(faults::Hit("test.point", &error));
    EXPECT_TRUE(faults::Hit("test.point", &error));
    EXPECT_EQ(error, 1234u);
    EXPECT_FALSE(faults::Hit("test.point", &error));
    EXPECT_EQ(faults::Calls("test.point"), 4u);

    faults::Arm("test.point", 2, faults::Mode::FromThenOn);
    EXPECT_FALSE(faults::Hit("test.point", nullptr));
    EXPECT_TRUE(faults::Hit("test.point", nullptr));
    EXPECT_TRUE(faults::Hit("test.point", nullptr));
    faults::DisarmAll();
    EXPECT_FALSE(faults::Hit("test.point", nullptr));
}
