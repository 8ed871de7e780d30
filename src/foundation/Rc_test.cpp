#include "foundation/File.h"
#include "foundation/Rc.h"
#include "support/BuildOutputs.h"
#include "support/HostModule.h"
#include "support/LogCapture.h"
#include "support/TestMachine.h"
#include "winhost/hosted.h"
#include "winhost/module.h"

#include <fstream>
#include <gtest/gtest.h>

using Zorvik::System::File;
using Zorvik::Util::Rc;

using lumo::test::IsMapped;

namespace {

std::string Output(const char* name) {
    return winhost::hosted::ToWindowsPath(lumo::test::BuildOutput(name));
}

} // namespace

TEST(Rc, TextsOfTheModuleHaveTheirPlaceholdersReplaced) {
    // The test program carries the module's resources, as RUZERAR.DLL does.
    EXPECT_EQ(Rc::Source(), File::ThisModule());
    EXPECT_EQ(Rc::LoadText(4125), "VELK LUMO Print Monitor 2.20");
    EXPECT_EQ(Rc::LoadText(200), "VELK LUMO Print Monitor - Setup Wizard");
    EXPECT_EQ(Rc::LoadText(4110), "Select a Port.");
    EXPECT_EQ(Rc::LoadText(4128),
              "Could not install VELK LUMO Print Monitor.\n\nRestart your computer, "
              "and then try to install VELK LUMO Print Monitor using the installer again.");
    EXPECT_EQ(Rc::LoadText(9999), "");
    EXPECT_EQ(
        Rc::ReplacePlaceholders("Welcome to the installation wizard for\n"
                                "{APPLICATION_NAME}{WIZ_PAGE_TITLE_FONT}",
                                Rc::BuildList()),
        "Welcome to the installation wizard for\nVELK LUMO Print Monitor{FONT:Verdana(10)Bold}");
}

TEST(Rc, FormattedTextExtendsTheList) {
    EXPECT_EQ(Rc::LoadFormattedText(4111, "{IP_ADDRESS}=%s", "10.0.0.5"),
              "LUMO Printer with this address '10.0.0.5' could not be contacted. "
              "Check that you have the correct address.");
    // Without the item the placeholder stays.
    EXPECT_NE(Rc::LoadText(4111).find("'{IP_ADDRESS}'"), std::string::npos);
}

TEST(Rc, ListItemsAndReplacement) {
    struct Case {
        const char* list;
        Rc::KeyValueList expected;
    } cases[] = {
        {"{A}=1;{B}=2;", {{"{A}", "1"}, {"{B}", "2"}}},
        {"=x", {}},
        {";;=x;", {}},
        {"{A}=1=2", {{"{A}", "1"}}},
        {"{A}", {{"{A}", ""}}},
        {"{A}=", {{"{A}", ""}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Rc::KeyValueList list;
        Rc::AppendItems(c.list, &list);
        EXPECT_EQ(list, c.expected) << c.list;
    }
    // In the list's order: a value may hold a later key, not an earlier one.
    Rc::KeyValueList list = {{"{X}", "{Y}!"}, {"{Y}", "why"}, {"{Z}", "{X}"}};
    EXPECT_EQ(Rc::ReplacePlaceholders("{X} {X} {Z}", list), "why! why! {X}");
    // A value holding its own key does not loop.
    EXPECT_EQ(Rc::ReplacePlaceholders("{K}", {{"{K}", "<{K}>"}}), "<{K}>");
}

TEST(Rc, TheLanguageModuleBecomesTheSourceUntilUnloaded) {
    lumo::test::LogCapture capture;
    std::string language = Output("TESTLANG.DLL");
    Rc::Load(language);
    EXPECT_TRUE(capture.Contains("Rc::Load - resource " + language + " loaded")) << capture.Dump();
    EXPECT_NE(Rc::Source(), File::ThisModule());
    EXPECT_EQ(Rc::LoadText(4110), "Choose a port (test language).");
    EXPECT_EQ(Rc::LoadText(4125), "VELK LUMO Print Monitor 2.20 (test language)");
    Rc::Unload();
    EXPECT_TRUE(capture.Contains("Rc::Unload - resource unloaded '" + language + "'"))
        << capture.Dump();
    EXPECT_EQ(Rc::Source(), File::ThisModule());
    EXPECT_EQ(Rc::LoadText(4110), "Select a Port.");
    EXPECT_FALSE(IsMapped("/TESTLANG.DLL"));
    capture.Clear();
    Rc::Unload(); // nothing loaded: nothing happens
    EXPECT_FALSE(capture.Contains("Rc::Unload"));
}

TEST(Rc, TheRealLanguageModuleAndAMissingOne) {
    lumo::test::LogCapture capture;
    Rc::Load(Output("ZELMONL.DLL"));
    HMODULE zelmonl = winhost::GetModuleHandleA("ZELMONL.DLL");
    ASSERT_NE(zelmonl, nullptr);
    EXPECT_EQ(Rc::Source(), zelmonl);
    EXPECT_EQ(Rc::LoadText(4125), "VELK LUMO Print Monitor 2.20");
    // Loading another one first unloads the one in use.
    Rc::Load(Output("TESTLANG.DLL"));
    EXPECT_EQ(winhost::GetModuleHandleA("ZELMONL.DLL"), nullptr);
    EXPECT_EQ(Rc::LoadText(4110), "Choose a port (test language).");
    Rc::Unload();
    EXPECT_EQ(Rc::Source(), File::ThisModule());

    Rc::Load("C:\\Windows\\System32\\ZELMONL.DLL");
    EXPECT_TRUE(
        capture.Contains("Rc::Load - resource C:\\Windows\\System32\\ZELMONL.DLL not loaded"))
        << capture.Dump();
    EXPECT_EQ(Rc::Source(), File::ThisModule());
    EXPECT_EQ(Rc::LoadText(4110), "Select a Port.");
}
