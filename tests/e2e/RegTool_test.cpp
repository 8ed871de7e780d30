// lumo reg as a person uses it: output, exit codes, and files the platform's tool reads.
#include "support/ChildProcess.h"
#include "support/TestMachine.h"
#include "winhost/hosted.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using lumo::test::ProgramResult;

namespace {

ProgramResult Reg(std::vector<std::string> args, const std::string& input = "",
                  bool ordinary = false) {
    args.insert(args.begin(), "reg");
    return lumo::test::RunProgram("lumo-cli", args, input, ordinary);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr const char* kDone = "The operation completed successfully.\n";

} // namespace

TEST(RegTool, AddsAndQueriesAsThePlatformsToolShowsIt) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"add", "HKLM\\Software\\Velk", "/v", "Port", "/t", "REG_DWORD", "/d", "0x280a"},
             {"add", "hklm\\software\\velk", "/v", "Path", "/d", "C:\\Program Files\\Velk"},
             {"add", "HKEY_LOCAL_MACHINE\\Software\\Velk", "/v", "Multi", "/t", "REG_MULTI_SZ",
              "/d", "a\\0b"},
             {"add", "HKLM\\Software\\Velk", "/v", "Blob", "/t", "REG_BINARY", "/d", "0100ff"},
             {"add", "HKLM\\Software\\Velk", "/v", "Big", "/t", "REG_QWORD", "/d", "4294967296"},
             {"add", "HKLM\\Software\\Velk\\Sub", "/ve", "/d", "Caf\xC3\xA9"},
             {"add", "HKLM\\Software\\Velk\\Empty"}}) {
        ProgramResult r = Reg(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, kDone);
    }
    ProgramResult r = Reg({"query", "HKLM\\Software\\Velk"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\Software\\Velk\n"
                     "    Port    REG_DWORD    0x280a\n"
                     "    Path    REG_SZ    C:\\Program Files\\Velk\n"
                     "    Multi    REG_MULTI_SZ    a\\0b\n"
                     "    Blob    REG_BINARY    0100FF\n"
                     "    Big    REG_QWORD    0x100000000\n"
                     "\n"
                     "HKEY_LOCAL_MACHINE\\Software\\Velk\\Empty\n"
                     "HKEY_LOCAL_MACHINE\\Software\\Velk\\Sub\n");
    r = Reg({"query", "HKLM\\Software\\Velk", "/v", "PORT"});
    EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\Software\\Velk\n    Port    REG_DWORD    0x280a\n\n");
    r = Reg({"query", "HKLM\\Software\\Velk\\Sub", "/ve"});
    EXPECT_EQ(
        r.out,
        "\nHKEY_LOCAL_MACHINE\\Software\\Velk\\Sub\n    (Default)    REG_SZ    Caf\xC3\xA9\n\n");
    r = Reg({"query", "HKLM\\Software", "/s"});
    EXPECT_NE(r.out.find("\nHKEY_LOCAL_MACHINE\\Software\\Velk\\Sub\n    (Default)"),
              std::string::npos)
        << r.out;
    r = Reg({"query", "HKLM\\Software", "/f", "program"});
    EXPECT_NE(r.out.find("    Path    REG_SZ"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("End of search: 1 match(es) found."), std::string::npos) << r.out;
}

TEST(RegTool, FailuresAndBadArgumentsHaveTheirExitCodes) {
    ProgramResult r = Reg({"query", "HKLM\\Software\\Missing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: The system was unable to find the specified registry key or value.\n");
    EXPECT_EQ(Reg({"query", "HKLM", "/v", "missing"}).exitCode, 1);
    EXPECT_EQ(Reg({"delete", "HKLM\\Software\\Missing", "/f"}).exitCode, 1);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{}, "Invalid syntax"},
        {{"frobnicate", "HKLM"}, "Unknown operation"},
        {{"query"}, "Invalid syntax"},
        {{"query", "HKXX\\A"}, "Invalid key name"},
        {{"query", "HKLM", "/zz"}, "Unknown option /zz"},
        {{"query", "HKLM", "/v"}, "needs an argument"},
        {{"query", "HKLM", "/v", "a", "/ve"}, "exclude each other"},
        {{"add", "HKLM\\A", "/t", "REG_FLOAT", "/v", "x"}, "Unknown type"},
        {{"add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD", "/d", "12x"}, "not a number"},
        {{"add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "not a number"},
        {{"add", "HKLM\\A", "/v", "x", "/t", "REG_BINARY", "/d", "123"}, "even number"},
        {{"add", "HKLM\\A", "/d", "x"}, "need /v or /ve"},
        {{"export", "HKLM"}, "Invalid syntax"},
        {{"query", "\\\\server\\HKLM"}, "Remote"},
    };
    for (const Case& c : bad) {
        r = Reg(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(Reg({"query", "HKLM\\A"}).exitCode, 1) << "nothing of the refused adds was made";
    r = Reg({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("reg query"), std::string::npos);
}

TEST(RegTool, AsksBeforeOverwritingOrDeletingUnlessForced) {
    ASSERT_EQ(Reg({"add", "HKCU\\Ask", "/v", "x", "/d", "one"}).exitCode, 0);
    ProgramResult r = Reg({"add", "HKCU\\Ask", "/v", "x", "/d", "two"}, "no\n");
    EXPECT_NE(r.out.find("Value x exists, overwrite (Yes/No)?"), std::string::npos) << r.out;
    EXPECT_NE(Reg({"query", "HKCU\\Ask", "/v", "x"}).out.find("one"), std::string::npos);
    r = Reg({"add", "HKCU\\Ask", "/v", "x", "/d", "two"}, "yes\n");
    EXPECT_NE(Reg({"query", "HKCU\\Ask", "/v", "x"}).out.find("two"), std::string::npos);
    ASSERT_EQ(Reg({"add", "HKCU\\Ask\\Deep\\Deeper", "/v", "y", "/d", "1"}).exitCode, 0);
    r = Reg({"delete", "HKCU\\Ask"}, "");
    EXPECT_EQ(Reg({"query", "HKCU\\Ask\\Deep\\Deeper"}).exitCode, 0) << "no answer is no";
    r = Reg({"delete", "HKCU\\Ask", "/va", "/f"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Reg({"query", "HKCU\\Ask", "/v", "x"}).exitCode, 1);
    r = Reg({"delete", "HKCU\\Ask"}, "y\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Reg({"query", "HKCU\\Ask"}).exitCode, 1) << "the whole tree is gone";
}

TEST(RegTool, ExportWritesUtf16WithCrLfAndImportReadsItAndUtf8) {
    ASSERT_EQ(Reg({"add", "HKLM\\Software\\Velk", "/v", "Name", "/d", "Caf\xC3\xA9"}).exitCode, 0);
    ASSERT_EQ(
        Reg({"add", "HKLM\\Software\\Velk\\Sub", "/v", "n", "/t", "REG_DWORD", "/d", "5"}).exitCode,
        0);
    std::string file = lumo::test::MakeTempFolder("io") + "/velk.reg";
    ProgramResult r = Reg({"export", "HKLM\\Software\\Velk", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    EXPECT_EQ(text.rfind(
                  u"Windows Registry Editor Version "
                  u"5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Velk]\r\n\"Name\"=\"Caf\u00E9\"\r\n",
                  0),
              0u);
    EXPECT_EQ(text.find(u"\n\n"), std::u16string::npos) << "every line ends in CR LF";
    EXPECT_NE(
        Reg({"export", "HKLM\\Software\\Velk", file}, "n\n").out.find("already exists. Overwrite"),
        std::string::npos);

    ASSERT_EQ(Reg({"delete", "HKLM\\Software\\Velk", "/f"}).exitCode, 0);
    r = Reg({"import", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(Reg({"query", "HKLM\\Software\\Velk\\Sub", "/v", "n"}).out.find("0x5"),
              std::string::npos);
    EXPECT_NE(Reg({"query", "HKLM\\Software\\Velk", "/v", "Name"}).out.find("Caf\xC3\xA9"),
              std::string::npos);

    std::string utf8 = lumo::test::MakeTempFolder("io") + "/utf8.reg";
    std::ofstream(utf8) << "Windows Registry Editor Version "
                           "5.00\n\n[HKEY_CURRENT_USER\\Imported]\n\"s\"=\"\xE2\x82\xAC\"\n"
                           "[-HKEY_LOCAL_MACHINE\\Software\\Velk\\Sub]\n";
    r = Reg({"import", utf8});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Reg({"query", "HKLM\\Software\\Velk\\Sub"}).exitCode, 1);
    EXPECT_NE(Reg({"query", "HKCU\\Imported", "/v", "s"}).out.find("\xE2\x82\xAC"),
              std::string::npos);

    std::string bad = lumo::test::MakeTempFolder("io") + "/bad.reg";
    std::ofstream(bad) << "Windows Registry Editor Version "
                          "5.00\n\n[HKEY_CURRENT_USER\\Half]\n\"a\"=dword:1\n\"b\"=hex:01,\\\n";
    r = Reg({"import", bad});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: " + bad + ": line 5: the file ends inside a value (truncated?)\n");
    EXPECT_EQ(Reg({"query", "HKCU\\Half"}).exitCode, 1) << "a faulty file imports nothing";
}

// The older editor's files ("REGEDIT4", 8-bit text of the machine's code page) import as
// the platform's tool imports them.
TEST(RegTool, ImportsTheOlderFilesInTheMachinesCodePage) {
    std::string file = lumo::test::MakeTempFolder("io") + "/older.reg";
    std::ofstream(file, std::ios::binary) << "REGEDIT4\r\n\r\n"
                                             "[HKEY_CURRENT_USER\\Caf\xE9]\r\n"
                                             "\"Name\"=\"\x80 \xE9t\xE9\"\r\n"
                                             "\"Path\"=hex(2):25,54,45,4d,50,25,00\r\n";
    ProgramResult r = Reg({"import", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Reg({"query", "HKCU\\Caf\xC3\xA9"}).out,
              "\nHKEY_CURRENT_USER\\Caf\xC3\xA9\n"
              "    Name    REG_SZ    \xE2\x82\xAC \xC3\xA9t\xC3\xA9\n"
              "    Path    REG_EXPAND_SZ    %TEMP%\n\n");
}

TEST(RegTool, AnOrdinaryUserIsRefusedBelowTheMachineRoots) {
    if (std::optional<std::string> why = lumo::test::WhyNoOrdinaryUser())
        GTEST_SKIP() << *why;
    ASSERT_EQ(Reg({"add", "HKLM\\Software\\Velk", "/v", "x", "/d", "1"}).exitCode, 0);
    ProgramResult r = Reg({"add", "HKLM\\Software\\Velk", "/v", "x", "/d", "2", "/f"}, "", true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: Access is denied.\n");
    r = Reg({"query", "HKLM\\Software\\Velk", "/v", "x"}, "", true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = Reg({"add", "HKCU\\Mine", "/v", "x", "/d", "2"}, "", true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}
