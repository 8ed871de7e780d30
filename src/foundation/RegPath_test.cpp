#include "foundation/RegPath.h"
#include "winhost/registry.h"

#include <gtest/gtest.h>

using Zorvik::System::RegPath;

TEST(RegPath, SplitsAtTheFirstAndLastBackslash) {
    struct Case {
        const char* path;
        const char* root;
        HKEY rootKey;
        const char* sub;
        const char* parent;
        const char* name;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, "", "HKEY_LOCAL_MACHINE",
         "HKEY_LOCAL_MACHINE"},
        {"HKEY_LOCAL_MACHINE\\A\\B", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, "A\\B",
         "HKEY_LOCAL_MACHINE\\A", "B"},
        // Root names compare exactly: anything else stands for the current user.
        {"hkey_local_machine\\X", "hkey_local_machine", HKEY_CURRENT_USER, "X",
         "hkey_local_machine", "X"},
        {"Software\\Velk", "Software", HKEY_CURRENT_USER, "Velk", "Software", "Velk"},
        {"HKEY_USERS\\.DEFAULT", "HKEY_USERS", HKEY_USERS, ".DEFAULT", "HKEY_USERS", ".DEFAULT"},
        {"HKEY_CLASSES_ROOT\\CLSID\\", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, "CLSID\\",
         "HKEY_CLASSES_ROOT\\CLSID", ""},
        {"HKEY_CURRENT_CONFIG", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG, "",
         "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_CONFIG"},
        {"A", "A", HKEY_CURRENT_USER, "", "A", "A"},
    };
    for (const Case& c : cases) {
        RegPath p(c.path);
        EXPECT_EQ(p.GetString(), c.path);
        EXPECT_EQ(p.GetRootName(), c.root) << c.path;
        EXPECT_EQ(p.GetRootKey(), c.rootKey) << c.path;
        EXPECT_EQ(p.GetSubPath(), c.sub) << c.path;
        EXPECT_EQ(p.GetParent().GetString(), c.parent) << c.path;
        EXPECT_EQ(p.GetName(), c.name) << c.path;
    }
}

TEST(RegPath, AppendAlwaysPutsOneBackslashBetween) {
    EXPECT_EQ(RegPath("HKEY_LOCAL_MACHINE\\A\\").Append("Settings").GetString(),
              "HKEY_LOCAL_MACHINE\\A\\\\Settings");
    EXPECT_EQ(RegPath("HKEY_LOCAL_MACHINE").Append(RegPath("A\\B")).GetString(),
              "HKEY_LOCAL_MACHINE\\A\\B");
    RegPath base("HKEY_CURRENT_USER");
    RegPath copy(base);
    base.Append("X"); // a new value; the path itself is unchanged
    EXPECT_EQ(base.GetString(), "HKEY_CURRENT_USER");
    EXPECT_EQ(copy.GetString(), "HKEY_CURRENT_USER");
}

TEST(RegPath, PredefinedKeysAndTheDefaultPath) {
    EXPECT_EQ(RegPath(HKEY_LOCAL_MACHINE).GetString(), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RegPath(HKEY_CURRENT_CONFIG).GetString(), "HKEY_CURRENT_CONFIG");
    EXPECT_EQ(RegPath(HKEY_PERFORMANCE_DATA).GetString(), "");
    RegPath::SetDefaultNames("VELK LUMO Print Monitor", "Velk Ruvozizivivudo");
    EXPECT_EQ(RegPath::GetDefault().GetString(),
              "HKEY_LOCAL_MACHINE\\Software\\Velk Ruvozizivivudo\\VELK LUMO Print Monitor");
}
