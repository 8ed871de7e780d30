// Short (8.3) names: stable, unique in their folder, and resolving back to the same entry
// through every path function.
#include "host/ShortNames.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace winhost;

using lumo::test::HostPath;
using lumo::test::WriteMachineFile;

namespace {

std::string ShortPath(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer) : std::string();
}

std::string LongPath(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer) : std::string();
}

std::string ReadThroughCrt(const std::string& path) {
    CrtFile* f = CrtOpen(path.c_str(), "rb");
    if (!f)
        return "";
    char buffer[256];
    size_t n = CrtRead(buffer, sizeof buffer, f);
    CrtClose(f);
    return std::string(buffer, n);
}

} // namespace

TEST(ShortNames, WhatFitsEightDotThree) {
    for (const char* yes : {"RUZERAR.DLL", "System32", "a", "readme.txt", "~REMFI~1.DLL", ".", "..",
                            "A-B_C(1).{X}", "12345678.123"})
        EXPECT_TRUE(host::IsShortName(yes)) << yes;
    for (const char* no : {"Program Files", "a.b.c", ".profile", "TOOLONGNAME.TXT", "x.html",
                           "ABC.", "a+b.txt", "caf\xE9.txt", "", "semi;colon"})
        EXPECT_FALSE(host::IsShortName(no)) << no;
}

TEST(ShortNames, ShortPathsResolveBackThroughEveryPathFunction) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Program Files\\VELK LUMO Port", nullptr));
    std::string longPath = "C:\\Program Files\\VELK LUMO Port\\Monitor Release Notes.html";
    WriteMachineFile(longPath, "notes");

    std::string shortPath = ShortPath(longPath);
    ASSERT_FALSE(shortPath.empty());
    // Every component is an 8.3 name; names that fit stay as they are.
    EXPECT_EQ(shortPath.rfind("C:\\", 0), 0u) << shortPath;
    std::stringstream parts(shortPath.substr(3));
    std::string part;
    int count = 0;
    while (std::getline(parts, part, '\\')) {
        EXPECT_TRUE(host::IsShortName(part)) << part;
        EXPECT_NE(part.find('~'), std::string::npos) << part;
        ++count;
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ShortPath("C:\\Windows\\System32"), "C:\\Windows\\System32");

    EXPECT_EQ(LongPath(shortPath), longPath);
    EXPECT_EQ(LongPath("c:\\program files\\velk lumo port"), "C:\\Program Files\\VELK LUMO Port");
    EXPECT_EQ(GetFileAttributesA(shortPath.c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(ReadThroughCrt(shortPath), "notes");
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA(shortPath.c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "Monitor Release Notes.html");
    FindClose(h);
    std::string copy = ShortPath("C:\\Program Files") + "\\copy.txt";
    ASSERT_TRUE(CopyFileA(shortPath.c_str(), copy.c_str(), TRUE));
    EXPECT_EQ(ReadThroughCrt("C:\\Program Files\\copy.txt"), "notes");
    ASSERT_TRUE(DeleteFileA(shortPath.c_str()));
    EXPECT_EQ(GetFileAttributesA(longPath.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ShortNames, AShortNameStaysWhenTheFolderChanges) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Stable", nullptr));
    WriteMachineFile("C:\\Stable\\Monitor Setup Log.txt", "1");
    std::string before = ShortPath("C:\\Stable\\Monitor Setup Log.txt");
    // Names around it come and go, also ones that sort before it.
    for (const char* other : {"C:\\Stable\\Monitor Setup Aaa.txt", "C:\\Stable\\Mo Setup.txt",
                              "C:\\Stable\\Monitor Setup Log.txt.bak"})
        WriteMachineFile(other, "x");
    EXPECT_EQ(ShortPath("C:\\Stable\\Monitor Setup Log.txt"), before);
    DeleteFileA("C:\\Stable\\Monitor Setup Aaa.txt");
    EXPECT_EQ(ShortPath("C:\\Stable\\Monitor Setup Log.txt"), before);
    EXPECT_EQ(ShortPath("C:\\Stable\\missing file name.txt"), "");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ShortPath("C:\\No Such Folder\\x.txt"), "");
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    char small[4];
    EXPECT_EQ(GetShortPathNameA("C:\\Stable", small, sizeof small), 10u);
}

TEST(ShortNames, NamesThatWouldShareAShortNameGetTheirOwn) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Clash", nullptr));
    std::string folder = HostPath("C:\\Clash");
    // Find two long names whose short names would be the same (prefix, hash, extension).
    std::map<std::string, std::string> byStem;
    std::string a, b;
    for (int i = 0; i < 200000 && a.empty(); ++i) {
        std::string name = "Clash Name " + std::to_string(i) + ".txt";
        WriteMachineFile("C:\\Clash\\" + name, name);
        std::string stem = host::ShortNameOf(folder, name);
        auto [it, fresh] = byStem.emplace(stem, name);
        if (!fresh) {
            a = it->second;
            b = name;
        }
        if (fresh)
            DeleteFileA(("C:\\Clash\\" + name).c_str());
    }
    ASSERT_FALSE(a.empty());
    WriteMachineFile("C:\\Clash\\" + a, a);
    std::string shortA = ShortPath("C:\\Clash\\" + a), shortB = ShortPath("C:\\Clash\\" + b);
    EXPECT_NE(shortA, shortB);
    EXPECT_EQ(ReadThroughCrt(shortA), a);
    EXPECT_EQ(ReadThroughCrt(shortB), b);

    // A real entry that has a generated name keeps it; the long name takes the next one.
    std::string taken = shortA.substr(shortA.find_last_of('\\') + 1);
    DeleteFileA(("C:\\Clash\\" + b).c_str());
    // (Made on the host: through the platform the name would open the long-named file.)
    std::ofstream(folder + "/" + taken) << "real";
    EXPECT_EQ(ReadThroughCrt("C:\\Clash\\" + taken), "real");
    std::string now = ShortPath("C:\\Clash\\" + a);
    EXPECT_NE(now, shortA);
    EXPECT_EQ(ReadThroughCrt(now), a);
}
