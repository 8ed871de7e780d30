// The names the monitor makes for ports, and the texts that may name a port or a
// printer's key.
#include "ports/PortName.h"

#include <gtest/gtest.h>

namespace {

using PmDll::Pm::PortName;

TEST(PortName, IsTheAddressWithUnderscoresAndOneDot) {
    EXPECT_EQ(PortName::FromAddress("192.168.0.10"), "192_168_0_10.");
    EXPECT_EQ(PortName::FromAddress("printer.lan"), "printer_lan.");
    EXPECT_EQ(PortName::FromAddress("AB12CD34EF56"), "AB12CD34EF56.");
    // The longest address accepted makes the longest name accepted.
    std::string longest(PortName::kMaxAddressLength, 'a');
    EXPECT_EQ(PortName::FromAddress(longest).size(), PortName::kMaxLength);
    EXPECT_TRUE(PortName::IsValid(PortName::FromAddress(longest)));
}

TEST(PortName, RefusesWhatWouldReachAnotherKeyOrBreakAListOfPorts) {
    struct Case {
        std::string text;
        const char* refusal; // none: accepted
    } cases[] = {
        {"", "empty"},
        {std::string(80, 'x'), "too long"},
        {std::string(79, 'x'), nullptr},
        {"..\\Printers", "holds a backslash"},
        {"LPT1:,VELK1", "holds a list separator"},
        {"LPT1:;VELK1", "holds a list separator"},
        {std::string("a\0b", 3), "holds a control character"},
        {"a\nb", "holds a control character"},
        {"a\x1f", "holds a control character"},
        {"a\x7f", "holds a control character"},
        {"IP_10.0.0.5", nullptr},
        {"Port \xe9t\xe9 #1 (x)", nullptr},
    };
    for (const Case& c : cases) {
        const char* refusal = PortName::Refusal(c.text);
        if (c.refusal)
            EXPECT_STREQ(refusal, c.refusal) << c.text;
        else
            EXPECT_EQ(refusal, nullptr) << c.text << ": " << refusal;
    }
}

} // namespace
