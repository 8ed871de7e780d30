// The registry's contract: the 8-bit functions over the machine's hive files.
#include "host/registry/HiveJournal.h"
#include "host/registry/RegistryTestKeys.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace winhost;
using namespace winhost::test;

using lumo::test::ReadHostFile;
using lumo::test::WriteHostFile;

namespace {

std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

// The hive file parses cleanly from its first line to its last.
void ExpectHiveParses(const char* file, host::reg::RegRoot root) {
    host::reg::RegNode tree(u"");
    host::reg::JournalScan scan;
    host::reg::RegParseError error;
    std::string text = ReadHostFile(HivePath(file));
    ASSERT_TRUE(host::reg::ScanJournal(text, true, 1, root, tree, &scan, &error)) << error.Text();
    EXPECT_FALSE(scan.torn);
    EXPECT_EQ(scan.consumed, text.size());
}

size_t Commits(const std::string& text) {
    size_t markers = 0;
    for (size_t at = 0; (at = text.find(";@commit", at)) != std::string::npos; ++at)
        ++markers;
    return markers;
}

LONG SetValues(HKEY key, const char* subKey, std::initializer_list<REG_KEY_VALUE_A> values) {
    return RegSetKeyValuesA(key, subKey, values.begin(), static_cast<DWORD>(values.size()),
                            nullptr);
}

REG_KEY_VALUE_A Dword(const char* name, const DWORD& value) {
    return {name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4};
}

REG_KEY_VALUE_A Text(const char* name, const char* text) {
    return {name, REG_SZ, reinterpret_cast<const BYTE*>(text),
            static_cast<DWORD>(std::strlen(text) + 1)};
}

} // namespace

TEST(Registry, CreateOpensWhatExistsAndNamesIgnoreCase) {
    Key a, b, c;
    DWORD disposition = 0;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Velk\\Port", &a, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\velk\\PORT", &b, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(SetDword(a, "Number", 7), ERROR_SUCCESS);
    // Empty components collapse, as a path joined to one ending in a backslash has them.
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "\\software\\\\Velk\\\\port\\", "NUMBER"), 7);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velk\\Missing", 0, KEY_READ, c.Out()),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Software\\Velk\\Port", "Missing"),
              Err(ERROR_FILE_NOT_FOUND));
    // The name keeps the spelling it was created with.
    Key velk;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\velk", 0, KEY_READ, velk.Out()),
              ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(velk), std::vector<std::string>{"Port"});
}

TEST(Registry, SubKeysEnumerateByNameIgnoringCaseValuesInTheOrderWritten) {
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Order", &key), ERROR_SUCCESS);
    for (const char* name : {"beta", "Alpha", "_under", "gamma", "ALPHA2", "Zulu", "10", "9"}) {
        Key sub;
        ASSERT_EQ(Create(key, name, &sub), ERROR_SUCCESS);
    }
    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"10", "9", "Alpha", "ALPHA2", "beta", "gamma",
                                                      "Zulu", "_under"}));
    for (const char* name : {"z", "a", "M", ""})
        ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "A", 2), ERROR_SUCCESS); // rewriting keeps the place
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"z", "a", "M", ""}));
    ASSERT_EQ(RegDeleteValueA(key, "a"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "a", 3), ERROR_SUCCESS); // a deleted value comes back last
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"z", "M", "", "a"}));
    EXPECT_EQ(RegDeleteValueA(key, "nothing"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, QueryTellsSizesAndConvertsStringsToTheCodePage) {
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Data", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Text", "Caf\xE9 \x80"), ERROR_SUCCESS);
    std::string multi("one\0two\0\0", 9);
    ASSERT_EQ(RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ,
                             reinterpret_cast<const BYTE*>(multi.data()), 9),
              ERROR_SUCCESS);
    BYTE blob[3] = {1, 0, 255};
    ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, 3), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, nullptr, "default"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 7u);
    char small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    char text[16];
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "text", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(text, size), std::string("Caf\xE9 \x80", 7));
    char m[16];
    size = sizeof m;
    ASSERT_EQ(RegQueryValueExA(key, "Multi", nullptr, &type, reinterpret_cast<BYTE*>(m), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(m, size), multi);
    BYTE b[8];
    size = sizeof b;
    ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, b, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(type, REG_BINARY);
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "default");

    // Inside, strings are UTF-16: the file holds the euro sign, not the code page's byte.
    std::string file = ReadHostFile(hosted::UserRegistryFolder() + "/HKCU.reg");
    EXPECT_NE(file.find("\"Text\"=\"Caf\xC3\xA9 \xE2\x82\xAC\""), std::string::npos) << file;

    DWORD subKeys = 9, values = 0, maxName = 0, maxData = 0, maxSub = 9;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values,
                               &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(maxSub, 0u);
    EXPECT_EQ(values, 4u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 18u); // "one two" as UTF-16 with its zeros
}

TEST(Registry, EnumerationRefusesShortBuffersAndEndsWithNoMoreItems) {
    Key key, sub;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Enum\\LongerName", &sub), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Enum", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
    char name[8];
    DWORD size = 10; // "LongerName" needs 11 with its zero
    char big[16];
    EXPECT_EQ(RegEnumKeyExA(key, 0, big, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    size = 11;
    EXPECT_EQ(RegEnumKeyExA(key, 0, big, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    ASSERT_EQ(SetString(sub, "v", "0123456789"), ERROR_SUCCESS);
    DWORD type = 0, dataSize = 4;
    BYTE data[4];
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(sub, 0, name, &size, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 11u);
    EXPECT_EQ(RegEnumValueA(sub, 1, name, &size, nullptr, &type, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST(Registry, HandlesKnowTheirRightsAndTheirKeysFate) {
    Key writable;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Fate\\Child", &writable), ERROR_SUCCESS);
    Key readOnly;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Fate\\Child", 0, KEY_READ, readOnly.Out()),
              ERROR_SUCCESS);
    EXPECT_EQ(SetDword(readOnly, "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(readOnly, "x"), ERROR_ACCESS_DENIED);
    Key viaReadOnly;
    EXPECT_EQ(Create(readOnly, "New", &viaReadOnly), ERROR_ACCESS_DENIED);
    Key writeOnly;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Fate", 0, KEY_WRITE, writeOnly.Out()),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(writeOnly, "x", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);

    // A key with sub-keys is refused; a leaf goes, and its open handles learn it.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Fate"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Fate\\Nothing"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "fate\\child"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(writable, "x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExA(readOnly, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // The same name made again is another key: the old handles stay dead.
    Key again;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Fate\\Child", &again), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(writable, "x", 1), ERROR_KEY_DELETED);

    HKEY closed = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Fate", 0, KEY_READ, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(closed, "x", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // The predefined keys answer in their 32-bit form too.
    EXPECT_EQ(ReadDword(reinterpret_cast<HKEY>(uintptr_t(0x80000002)), "Fate\\Child", "x"),
              Err(ERROR_FILE_NOT_FOUND));
}

TEST(Registry, NamesTheFilesCannotHoldAreRefused) {
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Names", &key), ERROR_SUCCESS);
    Key bad;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), &bad),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Create(HKEY_CURRENT_USER, "Line\nBreak", &bad), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDword(key, "Line\rBreak", 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Volatile", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, bad.Out(), nullptr),
              ERROR_NOT_SUPPORTED);
    // Names with the format's own characters are fine.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Names\\[brackets] \"quotes\" ;semi -dash", &bad),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(bad, "\"=\\", 5), ERROR_SUCCESS);
    ASSERT_EQ(hosted::UseMachine(lumo::test::MachineFolder()), true);
    int code = lumo::test::RunChild([] {
        return ReadDword(HKEY_CURRENT_USER, "Names\\[brackets] \"quotes\" ;semi -dash", "\"=\\") ==
                       5
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(Registry, AWriteOfWhatIsThereAlreadyLeavesTheFileAsItIs) {
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Same", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "d", 5), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "s", "text"), ERROR_SUCCESS);
    const DWORD five = 5;
    struct Case {
        const char* what;
        std::function<LONG()> write;
        bool changes;
    } cases[] = {
        {"the same number", [&] { return SetDword(key, "d", 5); }, false},
        {"the same number, the name in other case", [&] { return SetDword(key, "D", 5); }, false},
        {"the same text", [&] { return SetString(key, "s", "text"); }, false},
        {"the same values through a path",
         [&] {
             return SetValues(HKEY_LOCAL_MACHINE, "Same", {Dword("d", five), Text("s", "text")});
         },
         false},
        {"the same bytes of another type",
         [&] {
             return RegSetValueExA(key, "d", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&five),
                                   4);
         },
         true},
        {"another number", [&] { return SetDword(key, "d", 6); }, true},
        {"the same text without its zero",
         [&] {
             return RegSetValueExA(key, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("text"), 4);
         },
         true},
    };
    for (const Case& c : cases) {
        std::string before = ReadHostFile(HivePath("HKLM.reg"));
        EXPECT_EQ(c.write(), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(ReadHostFile(HivePath("HKLM.reg")) != before, c.changes) << c.what;
    }
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"d", "s"}));
    ExpectHiveParses("HKLM.reg", host::reg::RegRoot::LocalMachine);
}

TEST(Registry, TheValuesOfAKeyGoInOneChangeThatOtherProcessesSeeWhole) {
    const DWORD port = 9100, other = 9101;
    std::string before = ReadHostFile(HivePath("HKLM.reg"));
    ASSERT_EQ(SetValues(HKEY_LOCAL_MACHINE, "Records\\10.0.0.1",
                        {Text("Address", "10.0.0.1"), Dword("Port", port), Dword("Raw", 0)}),
              ERROR_SUCCESS);
    std::string after = ReadHostFile(HivePath("HKLM.reg"));
    EXPECT_EQ(Commits(after), Commits(before) + 1) << "the key and its values in one change";
    EXPECT_EQ(lumo::test::RunChild([] {
                  Key k;
                  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Records\\10.0.0.1", 0, KEY_READ,
                                       k.Out()) == ERROR_SUCCESS &&
                                 ValueNames(k) ==
                                     std::vector<std::string>{"Address", "Port", "Raw"} &&
                                 ReadDword(k, "", "Port") == 9100
                             ? 0
                             : 1;
              }),
              0);
    // Only what differs is written.
    ASSERT_EQ(SetValues(HKEY_LOCAL_MACHINE, "Records\\10.0.0.1",
                        {Text("Address", "10.0.0.1"), Dword("Port", other), Dword("Raw", 0)}),
              ERROR_SUCCESS);
    std::string last = ReadHostFile(HivePath("HKLM.reg"));
    last = last.substr(last.rfind(";@change"));
    EXPECT_NE(last.find("\"Port\"=dword:0000238d"), std::string::npos) << last;
    EXPECT_EQ(last.find("Address"), std::string::npos) << last;
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Records\\10.0.0.1", "Port"), 9101);

    // Refusals change nothing.
    std::string kept = ReadHostFile(HivePath("HKLM.reg"));
    Key reading;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Records", 0, KEY_READ, reading.Out()),
              ERROR_SUCCESS);
    EXPECT_EQ(SetValues(reading, "New", {Dword("Port", port)}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetValues(reading, "", {Dword("Port", port)}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetValues(HKEY_LOCAL_MACHINE, "Records\\New", {Dword("Line\nBreak", port)}),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "Records", nullptr, 1, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadHostFile(HivePath("HKLM.reg")), kept);
    ExpectHiveParses("HKLM.reg", host::reg::RegRoot::LocalMachine);
}

TEST(Registry, AChangeIsInTheFileAndSeenByOtherProcessesAtOnce) {
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Shared", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "Parent", 1), ERROR_SUCCESS);
    // A process that had the hive loaded before sees the child's changes and deletions.
    for (int round = 0; round < 3; ++round) {
        int code = lumo::test::RunChild([round] {
            Key k;
            if (Create(HKEY_LOCAL_MACHINE, "Shared", &k) != ERROR_SUCCESS)
                return 2;
            if (SetDword(k, "Child", static_cast<DWORD>(round)) != ERROR_SUCCESS)
                return 3;
            // The parent made Temp after the first round: the child sees it, and deletes it.
            LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Shared\\Temp");
            LONG expected = round == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
            return deleted == expected ? 0 : 4;
        });
        ASSERT_EQ(code, 0) << round;
        EXPECT_EQ(ReadDword(key, "", "Child"), round);
        Key temp;
        DWORD disposition = 0;
        ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Shared\\Temp", &temp, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY) << "the child's deletion is seen";
    }
    ExpectHiveParses("HKLM.reg", host::reg::RegRoot::LocalMachine);
}

TEST(Registry, ManyProcessesWritingOneHiveLoseNothing) {
    constexpr int kChildren = 6;
    constexpr int kWrites = 250; // enough for the hive to be compacted on the way
    std::vector<int> pids;
    for (int c = 0; c < kChildren; ++c)
        pids.push_back(lumo::test::StartChild([c] {
            Key key;
            std::string path = "Crowd\\Child" + std::to_string(c);
            for (int i = 0; i < kWrites; ++i) {
                if (i % 50 == 0 &&
                    Create(HKEY_LOCAL_MACHINE, (path + "\\Sub" + std::to_string(i)).c_str(),
                           &key) != ERROR_SUCCESS)
                    return 2;
                Key k;
                if (Create(HKEY_LOCAL_MACHINE, path.c_str(), &k) != ERROR_SUCCESS)
                    return 3;
                if (SetDword(k, ("v" + std::to_string(i)).c_str(), static_cast<DWORD>(i)) !=
                    ERROR_SUCCESS)
                    return 4;
                // Reading back another child's work keeps the readers busy as well.
                ReadDword(HKEY_LOCAL_MACHINE,
                          ("Crowd\\Child" + std::to_string((c + 1) % kChildren)).c_str(), "v0");
            }
            return 0;
        }));
    for (int pid : pids)
        ASSERT_EQ(lumo::test::WaitChild(pid), 0);
    for (int c = 0; c < kChildren; ++c) {
        Key key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("Crowd\\Child" + std::to_string(c)).c_str(), 0,
                                KEY_READ, key.Out()),
                  ERROR_SUCCESS);
        ASSERT_EQ(ValueNames(key).size(), size_t(kWrites)) << c;
        EXPECT_EQ(SubKeys(key).size(), size_t(kWrites / 50));
        EXPECT_EQ(ReadDword(key, "", "v249"), 249);
    }
    ExpectHiveParses("HKLM.reg", host::reg::RegRoot::LocalMachine);
    // The hive was compacted: far fewer change markers than changes.
    std::string text = ReadHostFile(HivePath("HKLM.reg"));
    size_t markers = 0;
    for (size_t at = 0; (at = text.find(";@commit", at)) != std::string::npos; ++at)
        ++markers;
    EXPECT_LT(markers, size_t(kChildren * kWrites));
}

TEST(Registry, AWriterKilledAnywhereLeavesEveryCommittedChange) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int pid = lumo::test::StartChild([&] {
        close(fds[0]);
        for (DWORD i = 0;; ++i) {
            Key key;
            if (Create(HKEY_LOCAL_MACHINE, ("Killed\\K" + std::to_string(i % 40)).c_str(), &key) !=
                    ERROR_SUCCESS ||
                SetDword(key, "n", i) != ERROR_SUCCESS)
                return 2;
            // Only what the call has returned from is promised.
            if (write(fds[1], &i, sizeof i) != sizeof i)
                return 3;
        }
    });
    close(fds[1]);
    DWORD last = 0, n = 0;
    while (n < 600 && read(fds[0], &last, sizeof last) == sizeof last)
        ++n;
    lumo::test::KillChild(pid);
    EXPECT_EQ(lumo::test::WaitChild(pid), 128 + 9);
    while (read(fds[0], &last, sizeof last) == sizeof last) {
    }
    close(fds[0]);
    // Every change the child was told of is there; the one it was making may be too.
    long long seen =
        ReadDword(HKEY_LOCAL_MACHINE, ("Killed\\K" + std::to_string(last % 40)).c_str(), "n");
    EXPECT_TRUE(seen == last || seen == last + 40) << seen << " " << last;
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Killed\\After", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "n", 1), ERROR_SUCCESS);
    ExpectHiveParses("HKLM.reg", host::reg::RegRoot::LocalMachine);
}

TEST(Registry, AFailedWriteIsTornOffAndNeverSeen) {
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Torn", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "before", 1), ERROR_SUCCESS);
    faults::Arm("registry.write", 1);
    EXPECT_EQ(SetDword(key, "lost", 2), ERROR_CANTWRITE);
    std::string torn = ReadHostFile(HivePath("HKLM.reg"));
    EXPECT_NE(torn.find(";@change"), torn.rfind(";@commit") == std::string::npos
                                         ? std::string::npos
                                         : torn.rfind(";@change") + 1);
    // Neither this process nor another sees the torn change.
    EXPECT_EQ(ReadDword(key, "", "lost"), Err(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(lumo::test::RunChild([] {
                  return ReadDword(HKEY_LOCAL_MACHINE, "Torn", "lost") == Err(ERROR_FILE_NOT_FOUND)
                             ? 0
                             : 1;
              }),
              0);
    // The next writer, here another process, cuts it off.
    EXPECT_EQ(lumo::test::RunChild([] {
                  Key k;
                  return Create(HKEY_LOCAL_MACHINE, "Torn", &k) == ERROR_SUCCESS &&
                                 SetDword(k, "after", 3) == ERROR_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(ReadDword(key, "", "after"), 3);
    EXPECT_EQ(ReadDword(key, "", "before"), 1);
    EXPECT_EQ(ReadHostFile(HivePath("HKLM.reg")).find("lost"), std::string::npos);
    ExpectHiveParses("HKLM.reg", host::reg::RegRoot::LocalMachine);

    faults::Arm("registry.read", 1, faults::Mode::Once, ERROR_CANTREAD);
    EXPECT_EQ(ReadDword(key, "", "after"), Err(ERROR_CANTREAD));
    EXPECT_EQ(ReadDword(key, "", "after"), 3);
}

TEST(Registry, AHivesFileImportsAsItIsEvenWithTheUnfinishedChangeOfAKilledWriter) {
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Saved\\Kept", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "text", "committed"), ERROR_SUCCESS);
    faults::Arm("registry.write", 1);
    EXPECT_EQ(SetString(key, "lost", std::string(200, 'u')), ERROR_CANTWRITE);
    std::string file = ReadHostFile(HivePath("HKLM.reg"));
    ASSERT_NE(file.find("uuu"), std::string::npos) << "the unfinished change is in the file";
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Saved\\Kept"), ERROR_SUCCESS);
    std::string error;
    ASSERT_TRUE(hosted::ImportRegistryText(file, &error)) << error;
    Key imported;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Saved\\Kept", 0, KEY_READ, imported.Out()),
              ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(imported), std::vector<std::string>{"text"});
}

TEST(Registry, AHiveThatDoesNotParseIsRefusedAndKeptAsItIs) {
    std::string bad =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"bad \\q\"\n";
    WriteHostFile(HivePath("HKLM.reg"), bad);
    Key key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, key.Out()), ERROR_BADDB);
    EXPECT_NE(hosted::RegistryProblem().find("HKLM.reg: line 4: bad escape \\q"), std::string::npos)
        << hosted::RegistryProblem();
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "B", &key), ERROR_BADDB);
    EXPECT_EQ(ReadHostFile(HivePath("HKLM.reg")), bad); // nothing of it lost
    // Other hives go on; a mended file is read again.
    Key user;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, "Fine", &user), ERROR_SUCCESS);
    WriteHostFile(HivePath("HKLM.reg"),
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:5");
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "A", "x"),
              5); // a last line without its line feed counts
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "A", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "y", 6), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "A", "x"), 5);
    ExpectHiveParses("HKLM.reg", host::reg::RegRoot::LocalMachine);

    // A key of another root in a hive is refused too.
    WriteHostFile(HivePath("HKCC.reg"),
                  "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n");
    EXPECT_EQ(ReadDword(HKEY_CURRENT_CONFIG, "A", "x"), Err(ERROR_BADDB));
}

TEST(Registry, AnExportedUtf16HiveIsReadAndRewrittenBeforeTheFirstChange) {
    std::u16string text = u"\uFEFFWindows Registry Editor Version "
                          u"5.00\r\n\r\n[HKEY_USERS\\.DEFAULT]\r\n\"x\"=dword:00000009\r\n";
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    WriteHostFile(HivePath("HKU.reg"), bytes);
    EXPECT_EQ(ReadDword(HKEY_USERS, ".default", "x"), 9);
    Key key;
    ASSERT_EQ(Create(HKEY_USERS, ".DEFAULT", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "y", 10), ERROR_SUCCESS);
    ExpectHiveParses("HKU.reg", host::reg::RegRoot::Users);
    EXPECT_EQ(lumo::test::RunChild([] {
                  return ReadDword(HKEY_USERS, ".DEFAULT", "x") == 9 &&
                                 ReadDword(HKEY_USERS, ".DEFAULT", "y") == 10
                             ? 0
                             : 1;
              }),
              0);
}

TEST(Registry, AMissingOrUnusableRegistryFolderIsAnErrorNotACrash) {
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Gone", &key), ERROR_SUCCESS);
    // What is done around the registry is seen at the next look at the files: the next
    // change of the process (here), or a second of the machine's clock later.
    std::filesystem::remove_all(hosted::RegistryFolder());
    EXPECT_EQ(SetDword(key, "x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Gone", "x"), Err(ERROR_FILE_NOT_FOUND));
    Key again;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Gone", &again), ERROR_SUCCESS); // made anew
    std::filesystem::remove_all(hosted::RegistryFolder());
    WriteHostFile(hosted::RegistryFolder(), "a file where the folder belongs");
    EXPECT_EQ(SetDword(again, "x", 1), ERROR_CANTWRITE);
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "Gone", &key), ERROR_CANTWRITE);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "Gone", "x"), Err(ERROR_FILE_NOT_FOUND));
}

TEST(Registry, OrdinaryUsersWriteTheirOwnHiveOnly) {
    Key machine;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Velk", &machine), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(machine, "x", 1), ERROR_SUCCESS);
    int code = lumo::test::RunChild([] {
        if (!lumo::test::BecomeOrdinaryUser())
            return 10;
        Key k;
        if (ReadDword(HKEY_LOCAL_MACHINE, "Software\\Velk", "x") != 1)
            return 11;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velk", 0, KEY_ALL_ACCESS, k.Out()) !=
            ERROR_ACCESS_DENIED)
            return 12;
        if (Create(HKEY_LOCAL_MACHINE, "Software\\Other", &k) != ERROR_ACCESS_DENIED)
            return 13;
        if (SetDword(HKEY_LOCAL_MACHINE, "x", 1) != ERROR_ACCESS_DENIED)
            return 14;
        // Not even a write of what is there already.
        const DWORD one = 1;
        if (SetValues(HKEY_LOCAL_MACHINE, "Software\\Velk", {Dword("x", one)}) !=
            ERROR_ACCESS_DENIED)
            return 20;
        if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Velk") != ERROR_ACCESS_DENIED)
            return 15;
        if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Missing") != ERROR_FILE_NOT_FOUND)
            return 16;
        Key existing;
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velk", 0, nullptr, 0, KEY_READ, nullptr,
                            existing.Out(), &disposition) != ERROR_SUCCESS ||
            disposition != REG_OPENED_EXISTING_KEY)
            return 17;
        Key mine;
        if (Create(HKEY_CURRENT_USER, "Software\\Mine", &mine) != ERROR_SUCCESS ||
            SetDword(mine, "y", 2) != ERROR_SUCCESS)
            return 18;
        return ReadDword(HKEY_CURRENT_USER, "Software\\Mine", "y") == 2 ? 0 : 19;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(std::filesystem::exists(HivePath("users/nobody/HKCU.reg")));
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "Software\\Mine", "y"), Err(ERROR_FILE_NOT_FOUND));
}

TEST(Registry, AThousandNewKeysAndACompactionKeepTheFileAReadableRegFile) {
    for (int i = 0; i < 1000; ++i) {
        Key key;
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, ("CLSID\\{" + std::to_string(i) + "}").c_str(), &key),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetString(key, "", "item " + std::to_string(i)), ERROR_SUCCESS);
    }
    std::string text = ReadHostFile(HivePath("HKCR.reg"));
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    ExpectHiveParses("HKCR.reg", host::reg::RegRoot::ClassesRoot);
    EXPECT_EQ(lumo::test::RunChild([] {
                  Key k;
                  return RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, k.Out()) ==
                                     ERROR_SUCCESS &&
                                 SubKeys(k).size() == 1000
                             ? 0
                             : 1;
              }),
              0);
}

TEST(Registry, ThreadsOfOneProcessShareTheHivesSafely) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            std::string path = "Threads\\T" + std::to_string(t);
            for (int i = 0; i < 100; ++i) {
                Key key;
                if (Create(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS ||
                    SetDword(key, ("v" + std::to_string(i)).c_str(), static_cast<DWORD>(i)) !=
                        ERROR_SUCCESS ||
                    ReadDword(HKEY_LOCAL_MACHINE, path.c_str(),
                              ("v" + std::to_string(i)).c_str()) != i)
                    ++failures;
                Key parent;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Threads", 0, KEY_READ, parent.Out()) ==
                    ERROR_SUCCESS)
                    SubKeys(parent);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    Key key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Threads", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(key).size(), size_t(kThreads));
}
