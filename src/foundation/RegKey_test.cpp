#include "foundation/RegKey.h"
#include "foundation/RegKeyException.h"
#include "support/LogCapture.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace Zorvik::System;

namespace {

DWORD ErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const RegKeyException& e) {
        return e.GetError();
    }
    return ERROR_SUCCESS;
}

RegKey Machine() {
    return RegKey(HKEY_LOCAL_MACHINE);
}

} // namespace

TEST(RegKey, ThrowsThePlatformsErrorAndTheTypeError) {
    RegKey key = Machine().CreateKey("Software\\Velk");
    key.SetStr("Text", "abc");
    key.SetDWORD("Number", 3);
    char buffer[4];
    EXPECT_STREQ(key.GetStr("Text", buffer, sizeof buffer), "abc");
    EXPECT_EQ(ErrorOf([&] { key.GetStr("Number", buffer, sizeof buffer); }),
              ERROR_INVALID_DATATYPE);
    EXPECT_EQ(ErrorOf([&] { key.GetDWORD("Text"); }), ERROR_INVALID_DATATYPE);
    EXPECT_EQ(ErrorOf([&] { key.GetStr("Text", buffer, 3); }), ERROR_MORE_DATA);
    EXPECT_EQ(ErrorOf([&] { key.GetDWORD("Missing"); }), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ErrorOf([&] { Machine().OpenSubKey("Software\\Missing"); }), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.ValueExists("Missing"));
    EXPECT_FALSE(key.SubKeyExists("Missing"));
    EXPECT_EQ(ErrorOf([&] { key.DeleteValue("Missing"); }), ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    Machine().CreateKey("Software\\Velk", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    Machine().CreateKey("Software\\Velk\\New", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // A read-only key refuses writes with the platform's error.
    RegKeyRead reader = RegKeyRead(HKEY_LOCAL_MACHINE).OpenSubKey("Software\\Velk");
    RegKey fromReader(reader.GetHandle());
    EXPECT_EQ(ErrorOf([&] { fromReader.SetDWORD("x", 1); }), ERROR_ACCESS_DENIED);
    (void)fromReader.GetHandle();
    // Both own the same handle now; the reader gives it up.
    RegKeyRead released = std::move(reader);
    released = RegKeyRead(nullptr);
}

TEST(RegKeyEnumerators, WalkNamesKindsAndData) {
    RegKey key = Machine().CreateKey("Software\\Enum");
    key.CreateKey("Zeta");
    key.CreateKey("alpha");
    key.SetStr("s", "text");
    key.SetDWORD("d", 7);
    std::string expand("%PATH%\0", 7);
    winhost::RegSetValueExA(key.GetHandle(), "e", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(expand.data()), 7);
    std::string blob(3000, 'b'); // larger than the enumerator's first buffer
    winhost::RegSetValueExA(key.GetHandle(), "b", 0, REG_BINARY,
                            reinterpret_cast<const BYTE*>(blob.data()), 3000);
    winhost::RegSetValueExA(key.GetHandle(), "m", 0, REG_MULTI_SZ,
                            reinterpret_cast<const BYTE*>("a\0\0"), 3);
    std::string longText(500, 'l');
    key.SetStr("long", longText);

    RegKeyEnumerator keys = key.EnumSubKeys();
    std::vector<std::string> names;
    char name[240];
    while (keys.Next()) {
        DWORD size = sizeof name;
        keys.GetName(name, size);
        EXPECT_EQ(size, std::strlen(name) + 1);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta"}));

    RegValueEnumerator values = key.EnumValues();
    std::vector<std::pair<std::string, int>> kinds;
    while (values.Next()) {
        DWORD size = sizeof name;
        values.GetName(name, size);
        kinds.emplace_back(name, values.GetKind());
        if (std::string(name) == "d") {
            EXPECT_EQ(values.GetDWORD(), 7u);
        }
        if (std::string(name) == "e") {
            char text[16];
            DWORD textSize = sizeof text;
            values.GetString(text, textSize);
            EXPECT_STREQ(text, "%PATH%");
            EXPECT_EQ(textSize, 7u);
            textSize = 6;
            EXPECT_EQ(ErrorOf([&] { values.GetString(text, textSize); }),
                      ERROR_INSUFFICIENT_BUFFER);
        }
        if (std::string(name) == "b") {
            EXPECT_EQ(values.GetBinary().size(), 3000u);
        }
        if (std::string(name) == "long") {
            std::vector<char> text(501);
            DWORD textSize = 501;
            values.GetString(text.data(), textSize);
            EXPECT_EQ(std::string(text.data()), longText);
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, int>>{
                         {"s", 1}, {"d", 2}, {"e", 1}, {"b", 3}, {"m", 0}, {"long", 1}}));
}

TEST(RegKeyEnumerators, ANameTooLongEndsTheWalkWithMoreData) {
    RegKey key = Machine().CreateKey("Software\\LongNames");
    key.CreateKey(std::string(240, 'k'));
    key.SetDWORD(std::string(240, 'v'), 1);
    RegKeyEnumerator keys = key.EnumSubKeys();
    EXPECT_EQ(ErrorOf([&] { keys.Next(); }), ERROR_MORE_DATA);
    RegValueEnumerator values = key.EnumValues();
    EXPECT_EQ(ErrorOf([&] { values.Next(); }), ERROR_MORE_DATA);
    RegKey fine = Machine().CreateKey("Software\\Names239");
    fine.CreateKey(std::string(239, 'k'));
    RegKeyEnumerator ok = fine.EnumSubKeys();
    EXPECT_TRUE(ok.Next());
    EXPECT_FALSE(ok.Next());
}

TEST(RegKey, DeleteKeyRemovesTheWholeTree) {
    RegKey root = Machine();
    for (const char* p : {"Doomed\\A\\1", "Doomed\\A\\2", "Doomed\\B", "Kept"})
        root.CreateKey(p);
    root.DeleteKey("Doomed");
    EXPECT_FALSE(root.SubKeyExists("Doomed"));
    EXPECT_TRUE(root.SubKeyExists("Kept"));
    EXPECT_EQ(ErrorOf([&] { root.DeleteKey("Doomed"); }), ERROR_FILE_NOT_FOUND);
}

// Keys get their own security from Windows Vista on: Everyone reads, Administrators do
// everything.
class RegKeySecurity : public testing::Test {
protected:
    void SetUp() override {
        winhost::hosted::MachineConfig config;
        config.os = "vista";
        lumo::test::ConfigureMachine(config);
    }
};

TEST_F(RegKeySecurity, TheDescriptorGrantsEveryoneReadingAndAdministratorsAll) {
    SECURITY_ATTRIBUTES attributes{};
    ASSERT_TRUE(RegKey::SetSecurityAttributes(&attributes));
    EXPECT_EQ(attributes.nLength, sizeof attributes);
    EXPECT_EQ(attributes.bInheritHandle, FALSE);
    winhost::hosted::DescriptorInfo info;
    ASSERT_TRUE(
        winhost::hosted::DescribeSecurityDescriptor(attributes.lpSecurityDescriptor, &info));
    ASSERT_TRUE(info.hasDacl);
    ASSERT_EQ(info.entries.size(), 2u);
    EXPECT_EQ(info.entries[0].sid, "S-1-1-0");
    EXPECT_EQ(info.entries[0].permissions, KEY_READ);
    EXPECT_EQ(info.entries[1].sid, "S-1-5-32-544");
    EXPECT_EQ(info.entries[1].permissions, KEY_ALL_ACCESS);
    for (const auto& e : info.entries)
        EXPECT_EQ(e.inheritance, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    RegKey::FreeSecurityAttributes(&attributes);
}

TEST_F(RegKeySecurity, CreatingAKeyBuildsItAndAFailedStepFallsBackToDefaultSecurity) {
    lumo::test::LogCapture capture(3);
    Machine().CreateKey("Software\\Secured");
    EXPECT_TRUE(capture.Contains("PMC:T:RegKey::SetSecurityAttributes - ->")) << capture.Dump();
    EXPECT_TRUE(capture.Contains("PMC:T:RegKey::SetSecurityAttributes - <-")) << capture.Dump();
    struct Step {
        unsigned nth;
        const char* trace;
    } steps[] = {
        {1, "AllocateAndInitializeSid Error 8\n"},
        {2, "AllocateAndInitializeSid Error 8\n"},
        {3, "SetEntriesInAcl Error 8\n"},
        {4, "LocalAlloc Error 8\n"},
        {5, "InitializeSecurityDescriptor Error 1338\n"},
        {6, "SetSecurityDescriptorDacl Error 1338\n"},
    };
    for (const Step& s : steps) {
        capture.Clear();
        winhost::faults::Arm("security.op", s.nth);
        DWORD disposition = 0;
        Machine().CreateKey("Software\\Fallback" + std::to_string(s.nth), &disposition);
        winhost::faults::DisarmAll();
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY) << s.trace;
        EXPECT_TRUE(capture.Contains(std::string("RegKey::SetSecurityAttributes - ") + s.trace))
            << capture.Dump();
    }
}

TEST(RegKey, OlderSystemsCreateKeysWithDefaultSecurity) {
    lumo::test::LogCapture capture(3);
    Machine().CreateKey("Software\\Plain");
    EXPECT_FALSE(capture.Contains("SetSecurityAttributes")) << capture.Dump();
}
