#include "host/CommandLine.h"

#include <gtest/gtest.h>

using winhost::host::SplitCommandLine;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsAsThePlatformsRuntimeDoes) {
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog \t a   b  ", {"prog", "a", "b"}},
        {"", {}},
        {"   ", {}},
        // The program: quotes group and vanish, backslashes are plain.
        {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
        {"C:\\dir\\\"x y\" z", {"C:\\dir\\x y", "z"}},
        {"C:\\dir\\ a", {"C:\\dir\\", "a"}},
        // Quotes group the other arguments; an empty pair is an empty argument.
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p \"\" c", {"p", "", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        // Backslashes escape only before a quote.
        {"p a\\b c\\\\d", {"p", "a\\b", "c\\\\d"}},
        {"p a\\\"b", {"p", "a\"b"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"C:\\dir\\\\\" next", {"p", "C:\\dir\\", "next"}},
        // Inside quotes "" is a quote and the quoted part goes on.
        {"p a\"b\"\" c d", {"p", "ab\" c d"}},
        {"p \"unterminated quote", {"p", "unterminated quote"}},
        // No shell: its characters are plain.
        {"p $HOME * ; | > x", {"p", "$HOME", "*", ";", "|", ">", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << "[" << c.line << "]";
}
