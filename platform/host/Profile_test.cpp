// Sections of initialisation files, as the 95 family's wininit.ini uses them.
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace winhost;

namespace {

std::string Read(const std::string& windowsPath) {
    std::ifstream in(*hosted::ToHostPath(windowsPath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Section(const char* name, const char* file, DWORD size = 4096) {
    std::string buffer(size, '\x7F');
    DWORD n = GetPrivateProfileSectionA(name, buffer.data(), size, file);
    return buffer.substr(0, n);
}

} // namespace

TEST(ProfileSections, WriteReplaceAndDeleteKeepTheOtherSections) {
    std::ofstream(*hosted::ToHostPath("C:\\Windows\\wininit.ini"))
        << "; made by hand\r\n[other]\r\nkey=value\r\n[Rename]\r\nOLD=ONE\r\n";
    // A bare file name lives in the Windows directory; section names ignore case.
    EXPECT_EQ(Section("rename", "wininit.ini"), std::string("OLD=ONE\0", 8));
    const char lines[] = "NUL=C:\\TEMP\\A.DLL\0C:\\X.DLL=C:\\Y.DLL\0";
    ASSERT_TRUE(WritePrivateProfileSectionA("rename", lines, "WININIT.INI"));
    EXPECT_EQ(Section("Rename", "wininit.ini"), std::string(lines, sizeof lines - 1));
    EXPECT_EQ(Section("other", "C:\\Windows\\wininit.ini"), std::string("key=value\0", 10));
    EXPECT_EQ(Read("C:\\Windows\\wininit.ini"),
              "; made by hand\r\n[other]\r\nkey=value\r\n[Rename]\r\nNUL=C:\\TEMP\\A.DLL\r\n"
              "C:\\X.DLL=C:\\Y.DLL\r\n");
    ASSERT_TRUE(WritePrivateProfileSectionA("other", nullptr, "wininit.ini"));
    EXPECT_EQ(Section("other", "wininit.ini"), "");
    EXPECT_NE(Read("C:\\Windows\\wininit.ini").find("[Rename]"), std::string::npos);
}

TEST(ProfileSections, NewFileSmallBufferAndMissingFolder) {
    EXPECT_EQ(Section("rename", "none.ini"), "");
    ASSERT_TRUE(WritePrivateProfileSectionA("rename", "A=B\0CCCC=DDDD\0", "new.ini"));
    EXPECT_EQ(Read("C:\\Windows\\new.ini"), "[rename]\r\nA=B\r\nCCCC=DDDD\r\n");
    // Too small: as much as fits, two zeros at the end, size - 2 returned.
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileSectionA("rename", buffer, sizeof buffer, "new.ini"), 6u);
    EXPECT_EQ(std::string(buffer, 8), std::string("A=B\0CC\0\0", 8));
    EXPECT_FALSE(WritePrivateProfileSectionA("s", "a=b\0", "C:\\Missing\\x.ini"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
