#include "ResourceSource.h"

#include <gtest/gtest.h>

using namespace lumo::rc;

TEST(ResourceSource, EntriesWithEscapesAndContinuedTexts) {
    const char* source = "# comment\n"
                         "1  \"a=b;\" \"c=d;\"\n"
                         "   \"e=f\"   # more\n"
                         "\n"
                         "4114 \"open. \\nClose \\\"it\\\" \\\\ \\x41\"\n"
                         "4130 \"trailing blank \"\n"
                         "10 \"caf\xC3\xA9 \xE2\x82\xAC\"\n";
    std::vector<Entry> entries;
    std::string error;
    ASSERT_TRUE(ParseEntries(source, "s.txt", &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key, "1");
    EXPECT_EQ(entries[0].text, "a=b;c=d;e=f");
    EXPECT_EQ(entries[1].text, "open. \nClose \"it\" \\ A");
    EXPECT_EQ(entries[2].text, "trailing blank ");
    EXPECT_EQ(entries[3].text, "caf\xE9 \x80"); // Windows-1252
    EXPECT_EQ(entries[3].line, 7);
}

TEST(ResourceSource, MistakesNameTheirLine) {
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {"\"text without key\"\n", "s.txt:1: a text without a key"},
        {"# c\n5 text\n", "s.txt:2: the key needs a text"},
        {"5 \"open\n", "no closing quote"},
        {"5 \"x\" y\n", "text after the closing quote"},
        {"5 \"\\q\"\n", "unknown escape \\q"},
        {"5 \"\xE4\xB8\xAD\"\n", "code page 1252"},
        {"1 \"a\"\n\n\"b\"\n", "s.txt:3: a text without a key"},
    };
    for (const Case& c : cases) {
        std::vector<Entry> entries;
        std::string error;
        EXPECT_FALSE(ParseEntries(c.source, "s.txt", &entries, &error)) << c.source;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(ResourceSource, StringIdsAreNumbersOnceEachAndLaterSourcesReplace) {
    std::map<uint32_t, std::string> table;
    std::string error;
    ASSERT_TRUE(AddStrings({{"1", "one", 1}, {"4110", "Select a Port.", 2}}, "a", &table, &error));
    ASSERT_TRUE(AddStrings({{"4110", "other", 1}}, "b", &table, &error));
    EXPECT_EQ(table[4110], "other");
    EXPECT_FALSE(AddStrings({{"7", "x", 1}, {"7", "y", 3}}, "c", &table, &error));
    EXPECT_NE(error.find("c:3: string 7 again (first at line 1)"), std::string::npos) << error;
    for (const char* bad : {"x1", "", "65536", "-1"}) {
        EXPECT_FALSE(AddStrings({{bad, "x", 1}}, "d", &table, &error)) << bad;
    }
}

TEST(ResourceSource, VersionsAndSubstitution) {
    uint16_t v[4];
    ASSERT_TRUE(ParseVersion("2.20.1.1", v));
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(v[3], 1);
    for (const char* bad : {"2.20.1", "2.20.1.1.1", "2..1.1", "2.20.1.70000", "a.b.c.d"})
        EXPECT_FALSE(ParseVersion(bad, v)) << bad;
    std::string out, error;
    ASSERT_TRUE(Substitute("${A}-${B}", {{"A", "x"}, {"B", "y"}}, &out, &error));
    EXPECT_EQ(out, "x-y");
    EXPECT_FALSE(Substitute("${C}", {}, &out, &error));
    EXPECT_EQ(error, "${C} is not defined");
}
