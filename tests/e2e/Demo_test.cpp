// ./lumo demo's program as the front end runs it inside the private network: every kind
// of print server found as it was made, with its device response, and a summary.
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>

TEST(DemoTool, FindsEveryKindOfPrintServerWithItsDeviceResponse) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    lumo::test::ProgramResult r = lumo::test::RunProgram("lumo-demo", {"--timeout", "1.5"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* step : {"[1/4] a fresh machine", "[2/4] starting 4 simulated print servers",
                             "[3/4] discovering", "[4/4] asking each RIDA V2 print server"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
    EXPECT_NE(r.out.find("MFG:VELK;MDL:LUMO 2000;CMD:LUMO,BSCC;CLS:PRINTER;"), std::string::npos);
    EXPECT_NE(r.out.find("1.0   1.1   0    (none: RIDA V1 has no device request)"),
              std::string::npos)
        << r.out;
    // Each row names the print server as its alive messages did.
    for (const char* name : {"\nLUMO-OFFICE ", "\nLUMO-LAB ", "\nLUMO-OLD ", "\nLUMO-RAW "})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("summary: 4 of 4 simulated print servers found"), std::string::npos);
    EXPECT_NE(r.out.find("demo: done"), std::string::npos);
}

TEST(DemoTool, BadArgumentsAreRefusedWithExitCode2) {
    EXPECT_EQ(lumo::test::RunProgram("lumo-demo", {"--timeout", "-1"}).exitCode, 2);
    EXPECT_EQ(lumo::test::RunProgram("lumo-demo", {"--frobnicate"}).exitCode, 2);
    EXPECT_EQ(lumo::test::RunProgram("lumo-demo", {"--help"}).exitCode, 0);
}
