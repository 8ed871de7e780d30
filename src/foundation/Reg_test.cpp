#include "foundation/Reg.h"
#include "foundation/RegKey.h"
#include "foundation/RegKeyException.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/registry.h"

#include <gtest/gtest.h>

using namespace Zorvik::System;

namespace {

const RegPath kBase("HKEY_LOCAL_MACHINE\\Software\\Velk");

DWORD TypeOf(const char* path, const char* name) {
    HKEY key = nullptr;
    DWORD type = 0;
    if (winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == 0) {
        winhost::RegQueryValueExA(key, name, nullptr, &type, nullptr, nullptr);
        winhost::RegCloseKey(key);
    }
    return type;
}

void SetRaw(const char* path, const char* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(winhost::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &key, nullptr),
              0);
    ASSERT_EQ(winhost::RegSetValueExA(key, name, 0, type,
                                      reinterpret_cast<const BYTE*>(data.data()),
                                      static_cast<DWORD>(data.size())),
              0);
    winhost::RegCloseKey(key);
}

std::vector<std::string> Names(const RegPath& path) {
    std::vector<std::string> names{"stale"};
    Reg(path).GetSubKeyNames(names);
    return names;
}

} // namespace

TEST(Reg, ReadsGiveTheDefaultOnAnyFailure) {
    Reg reg(kBase);
    reg.SetStr("Text", "value");
    reg.SetDWORD("Number", 42);
    SetRaw("Software\\Velk", "Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9));
    SetRaw("Software\\Velk", "Multi", REG_MULTI_SZ, std::string("first\0second\0\0", 14));
    SetRaw("Software\\Velk", "Blob", REG_BINARY, "abcd");
    reg.SetStr("Long239", std::string(239, 'x'));
    reg.SetStr("Long240", std::string(240, 'x'));
    EXPECT_EQ(TypeOf("Software\\Velk", "Text"), REG_SZ);

    EXPECT_EQ(reg.GetStr("Text", "d"), "value");
    EXPECT_EQ(reg.GetStr("Expand", "d"), "%TEMP%\\x"); // not expanded
    EXPECT_EQ(reg.GetStr("Multi", "d"), "first");
    EXPECT_EQ(reg.GetStr("Number", "d"), "d");
    EXPECT_EQ(reg.GetStr("Blob", "d"), "d");
    EXPECT_EQ(reg.GetStr("Missing", "d"), "d");
    EXPECT_EQ(reg.GetStr("Long239", "d"), std::string(239, 'x'));
    EXPECT_EQ(reg.GetStr("Long240", "d"), "d");
    EXPECT_EQ(Reg(kBase.Append("Nowhere")).GetStr("Text", "d"), "d");

    EXPECT_EQ(reg.GetDWORD("Number", 7), 42u);
    EXPECT_EQ(reg.GetDWORD("Text", 7), 7u);
    EXPECT_EQ(reg.GetDWORD("Missing", 7), 7u);
    EXPECT_TRUE(reg.ValueExists("Text"));
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_FALSE(Reg(kBase.Append("Nowhere")).ValueExists("Text"));
}

TEST(Reg, GetOrSetWritesTheDefaultOnce) {
    Reg reg(kBase.Append("Fresh"));
    EXPECT_EQ(reg.GetOrSetDWORD("Count", 5), 5u);
    EXPECT_EQ(TypeOf("Software\\Velk\\Fresh", "Count"), REG_DWORD);
    reg.SetDWORD("Count", 9);
    EXPECT_EQ(reg.GetOrSetDWORD("Count", 5), 9u);
}

TEST(Reg, APathJoinedToOneEndingInABackslashStillWorks) {
    Reg reg(RegPath("HKEY_LOCAL_MACHINE\\Software\\Velk\\").Append("Settings"));
    reg.SetDWORD("DbgViewLevel", 2);
    EXPECT_EQ(Reg(kBase.Append("Settings")).GetDWORD("DbgViewLevel", 0), 2u);
    EXPECT_EQ(reg.GetPath().GetString(), "HKEY_LOCAL_MACHINE\\Software\\Velk\\\\Settings");
}

TEST(Reg, KeyExistsLooksForTheLastComponentInItsParent) {
    Reg(kBase.Append("Port")).SetDWORD("x", 1);
    EXPECT_TRUE(Reg(kBase.Append("Port")).KeyExists());
    EXPECT_FALSE(Reg(kBase.Append("Other")).KeyExists());
    // A one-component sub path is its own parent: true only if A\A exists.
    Reg top(RegPath("HKEY_LOCAL_MACHINE\\Software"));
    EXPECT_FALSE(top.KeyExists());
    Reg(RegPath("HKEY_LOCAL_MACHINE\\Software\\Software")).SetDWORD("x", 1);
    EXPECT_TRUE(top.KeyExists());
    // The parent is opened with full access: an ordinary user gets false.
    EXPECT_EQ(lumo::test::RunChild([] {
                  if (!lumo::test::BecomeOrdinaryUser())
                      return 10;
                  return !Reg(kBase.Append("Port")).KeyExists() &&
                                 Reg(kBase).ValueExists("x") == false &&
                                 Reg(kBase.Append("Port")).GetDWORD("x", 0) == 1
                             ? 0
                             : 1;
              }),
              0);
}

TEST(Reg, OneKeyNameArgumentsRefuseABackslash) {
    Reg(kBase.Append("A\\B")).SetDWORD("x", 1);
    Reg reg(kBase);
    EXPECT_TRUE(reg.SubKeyExists("A"));
    EXPECT_FALSE(reg.SubKeyExists("A\\B"));
    EXPECT_FALSE(reg.SubKeyExists("Missing"));
    reg.DeleteSubKey("A\\B");
    EXPECT_TRUE(Reg(kBase.Append("A\\B")).KeyExists()) << "a path is not a sub-key name";
    reg.CopySubKeyTo("A", RegPath("HKEY_LOCAL_MACHINE\\Copies"), std::string("X\\Y"));
    EXPECT_FALSE(Reg(RegPath("HKEY_LOCAL_MACHINE\\Copies\\X")).KeyExists());
    HKEY raw = nullptr;
    ASSERT_EQ(winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velk", 0, KEY_ALL_ACCESS, &raw),
              0);
    RegKey key(raw);
    try {
        key.CopySubKey("A", key, std::string("..\\Escape"));
        FAIL() << "a new name with a backslash was taken";
    } catch (const RegKeyException& e) {
        EXPECT_EQ(e.GetError(), ERROR_INVALID_PARAMETER);
    }
    reg.DeleteSubKey("A");
    EXPECT_FALSE(reg.SubKeyExists("A"));
}

TEST(Reg, SubKeyNamesComeInTheRegistrysOrderAndKeepWhatWasReadOnFailure) {
    for (const char* name : {"b", "C", "a"})
        Reg(kBase.Append(name)).SetDWORD("x", 1);
    EXPECT_EQ(Names(kBase), (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_TRUE(Names(kBase.Append("Missing")).empty());
    // Open, then the second step fails: the first name stays.
    winhost::faults::Arm("registry.read", 3, winhost::faults::Mode::FromThenOn);
    EXPECT_EQ(Names(kBase), (std::vector<std::string>{"a"}));
    winhost::faults::DisarmAll();
}

TEST(Reg, DeletesKeysWithTheirTreesAndValuesWithTraces) {
    Reg(kBase.Append("Tree\\One\\Deep")).SetDWORD("x", 1);
    Reg(kBase.Append("Tree\\Two")).SetDWORD("x", 1);
    Reg(kBase.Append("Tree")).SetDWORD("x", 1);
    Reg(kBase.Append("Tree")).DeleteSubKey("One");
    EXPECT_EQ(Names(kBase.Append("Tree")), std::vector<std::string>{"Two"});
    Reg(kBase.Append("Tree")).DeleteKey();
    EXPECT_FALSE(Reg(kBase).SubKeyExists("Tree"));

    lumo::test::LogCapture capture(3);
    Reg reg(kBase);
    reg.SetDWORD("Gone", 1);
    reg.DeleteValue("Gone");
    EXPECT_FALSE(reg.ValueExists("Gone"));
    EXPECT_TRUE(capture.Contains("PMC:T:RegKey::DeleteValue 1")) << capture.Dump();
    capture.Clear();
    reg.DeleteValue("Gone");
    EXPECT_TRUE(capture.Contains("PMC:T:Exxx RegKey::DeleteValue 1 2")) << capture.Dump();
    EXPECT_TRUE(capture.Contains("PMC:T:exception error 2, get Software\\Velk/Gone"))
        << capture.Dump();
    // Other failures of Reg leave no record.
    capture.Clear();
    reg.GetDWORD("Missing", 0);
    Reg(kBase.Append("Nowhere")).DeleteKey();
    EXPECT_TRUE(capture.Texts().empty()) << capture.Dump();
}

TEST(Reg, CopyCarriesStringsAndDwordsButNoBinaries) {
    Reg source(kBase.Append("Ports\\LPT9"));
    source.SetStr("Address", "10.0.0.1");
    source.SetDWORD("Protocol", 2);
    SetRaw("Software\\Velk\\Ports\\LPT9", "Expand", REG_EXPAND_SZ, std::string("%X%\0", 4));
    SetRaw("Software\\Velk\\Ports\\LPT9", "Blob", REG_BINARY, "bin");
    Reg(kBase.Append("Ports\\LPT9\\Child\\Grandchild")).SetDWORD("Deep", 3);

    Reg(kBase.Append("Ports")).CopySubKeyTo("LPT9", RegPath("HKEY_LOCAL_MACHINE\\Backup\\Ports"));
    Reg copy(RegPath("HKEY_LOCAL_MACHINE\\Backup\\Ports\\LPT9"));
    EXPECT_EQ(copy.GetStr("Address", ""), "10.0.0.1");
    EXPECT_EQ(copy.GetDWORD("Protocol", 0), 2u);
    EXPECT_EQ(TypeOf("Backup\\Ports\\LPT9", "Expand"), REG_SZ);
    EXPECT_FALSE(copy.ValueExists("Blob"));
    EXPECT_EQ(Reg(RegPath("HKEY_LOCAL_MACHINE\\Backup\\Ports\\LPT9\\Child\\Grandchild"))
                  .GetDWORD("Deep", 0),
              3u);

    // CopyTo copies the key itself, under a new name when given.
    source.CopyTo(RegPath("HKEY_LOCAL_MACHINE\\Backup"), std::string("Renamed"));
    EXPECT_EQ(Reg(RegPath("HKEY_LOCAL_MACHINE\\Backup\\Renamed")).GetDWORD("Protocol", 0), 2u);
}

TEST(Reg, AFailedCopyRemovesANewTargetAndLeavesAnOldOne) {
    Reg source(kBase.Append("Src"));
    for (int i = 0; i < 5; ++i)
        source.SetDWORD("v" + std::to_string(i), static_cast<DWORD>(i));
    Reg(kBase.Append("Src\\Sub")).SetDWORD("s", 1);

    // A new target: the third write of the copy fails; nothing of it stays.
    winhost::faults::Arm("registry.write", 3);
    Reg(kBase).CopySubKeyTo("Src", RegPath("HKEY_LOCAL_MACHINE\\New"));
    winhost::faults::DisarmAll();
    EXPECT_TRUE(Reg(RegPath("HKEY_LOCAL_MACHINE")).SubKeyExists("New"))
        << "the destination is made first";
    EXPECT_FALSE(Reg(RegPath("HKEY_LOCAL_MACHINE\\New")).SubKeyExists("Src"));

    // An existing target merges and stays with what was copied before the failure.
    Reg old(RegPath("HKEY_LOCAL_MACHINE\\Old\\Src"));
    old.SetDWORD("Mine", 1);
    winhost::faults::Arm("registry.write", 4);
    Reg(kBase).CopySubKeyTo("Src", RegPath("HKEY_LOCAL_MACHINE\\Old"));
    winhost::faults::DisarmAll();
    EXPECT_EQ(old.GetDWORD("Mine", 0), 1u);
    EXPECT_TRUE(old.SubKeyExists("Sub"));
    EXPECT_FALSE(old.ValueExists("v4"));
    // A copy that succeeds merges all of it.
    Reg(kBase).CopySubKeyTo("Src", RegPath("HKEY_LOCAL_MACHINE\\Old"));
    EXPECT_EQ(old.GetDWORD("v4", 0), 4u);
    EXPECT_EQ(old.GetDWORD("Mine", 0), 1u);
}
