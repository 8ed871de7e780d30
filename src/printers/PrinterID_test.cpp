#include "printers/PrinterID.h"

#include <gtest/gtest.h>

using PmDll::Pm::PrinterID;

TEST(PrinterID, DefaultTextAndComparisonWithoutCase) {
    EXPECT_EQ(PrinterID().ToString(), "000000000000");
    EXPECT_EQ(PrinterID(static_cast<const char*>(nullptr)).ToString(), "");
    EXPECT_TRUE(PrinterID("Printer.Example").IsEqual(PrinterID("PRINTER.example")));
    EXPECT_EQ(PrinterID("00A0B1C2D3E4"), PrinterID("00a0b1c2d3e4"));
    EXPECT_NE(PrinterID("10.0.0.1"), PrinterID("10.0.0.10"));
    EXPECT_NE(PrinterID(""), PrinterID());
    // Letters of the code page fold as well: "\xe9" and "\xc9" are e and E with acute.
    EXPECT_EQ(PrinterID("caf\xe9"), PrinterID("CAF\xc9"));
}
