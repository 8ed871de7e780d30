// ./lumo demo's program as the front end runs it inside the private network: every kind
// of print server found as it was made, with its device response; then the spooler with
// the monitor, a printer on each raw print server and a job printed to each, its CRC-32
// as the sink saw it; and the summaries.
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>

TEST(DemoTool, FindsEveryKindOfPrintServerAndPrintsToTheRawOnesThroughTheSpooler) {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork());
    lumo::test::ProgramResult r = lumo::test::RunProgram("lumo-demo", {"--timeout", "1.5"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* step :
         {"[1/8] a fresh machine", "[2/8] starting 6 simulated print servers", "[3/8] discovering",
          "[4/8] asking each RIDA V2 print server", "[5/8] the monitor's ports for the 3 raw",
          "[6/8] starting the spooler", "the monitor lists 3 ports", "[7/8] adding a printer",
          "[8/8] one job of 4194304 bytes printed to each printer"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
    EXPECT_NE(r.out.find("summary: 3 of 3 jobs printed through the spooler and the monitor, each "
                         "sink's CRC-32 as the file's"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("MFG:VELK;MDL:LUMO 2000;CMD:LUMO,BSCC;CLS:PRINTER;"), std::string::npos);
    EXPECT_NE(r.out.find("1.0   1.1   0    (none: RIDA V1 has no device request)"),
              std::string::npos)
        << r.out;
    // Each row names the print server as its alive messages did.
    for (const char* name : {"\nLUMO-OFFICE ", "\nLUMO-LAB ", "\nLUMO-OLD ", "\nLUMO-RAW ",
                             "\nLUMO-RAW-2 ", "\nLUMO-RAW-3 "})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("summary: 6 of 6 simulated print servers found"), std::string::npos);
    EXPECT_NE(r.out.find("demo: done"), std::string::npos);
}

TEST(DemoTool, BadArgumentsAreRefusedWithExitCode2) {
    EXPECT_EQ(lumo::test::RunProgram("lumo-demo", {"--timeout", "-1"}).exitCode, 2);
    EXPECT_EQ(lumo::test::RunProgram("lumo-demo", {"--frobnicate"}).exitCode, 2);
    EXPECT_EQ(lumo::test::RunProgram("lumo-demo", {"--help"}).exitCode, 0);
}
