// The runtime's streams in a folder that every user of the machine shares (the machine's
// Temp): a stream never writes where another user's name leads. Root plays the
// administrator; a child that drops to "nobody" plays the other user.
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace winhost;
using lumo::test::HostPath;
using lumo::test::ReadHostFile;

namespace {

// Writes a line through a stream of the machine path: whether it could be opened.
bool WriteLine(const std::string& windowsPath, const char* mode) {
    CrtFile* file = CrtOpen(windowsPath.c_str(), mode);
    if (!file)
        return false;
    CrtWrite("root's line\n", 12, file);
    CrtClose(file);
    return true;
}

} // namespace

TEST(CrtFileInASharedFolder, AStreamNeverWritesWhereAnotherUsersNameLeads) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "root plays the administrator that another user attacks";
    std::string victims = lumo::test::MakeTempFolder("victims");
    lumo::test::WriteHostFile(victims + "/file", "root's own\n");
    std::string temp = HostPath("C:\\Windows\\Temp");
    ASSERT_EQ(lumo::test::RunAsOrdinaryUser([&] {
                  lumo::test::WriteHostFile(temp + "/theirs.log", "theirs\n");
                  bool planted =
                      chmod((temp + "/theirs.log").c_str(), 0666) == 0 &&
                      symlink((victims + "/file").c_str(), (temp + "/link.log").c_str()) == 0 &&
                      symlink((victims + "/new").c_str(), (temp + "/dangling.log").c_str()) == 0 &&
                      mkfifo((temp + "/pipe.log").c_str(), 0666) == 0;
                  return planted ? 0 : 1;
              }),
              0)
        << "the other user cannot put names in the temporary folder";
    struct Case {
        const char* name;
        const char* mode;
    } cases[] = {
        {"link.log", "w"},    {"link.log", "a"},    {"dangling.log", "w"}, {"theirs.log", "w"},
        {"theirs.log", "a+"}, {"theirs.log", "r+"}, {"pipe.log", "a+"},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(WriteLine("C:\\Windows\\Temp\\" + std::string(c.name), c.mode))
            << c.name << " opened with " << c.mode;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.name << " " << c.mode;
    }
    EXPECT_EQ(ReadHostFile(victims + "/file"), "root's own\n");
    EXPECT_NE(access((victims + "/new").c_str(), F_OK), 0);
    EXPECT_EQ(ReadHostFile(temp + "/theirs.log"), "theirs\n");
    // A file of the other user's is still read, and root's own are written as anywhere.
    CrtFile* theirs = CrtOpen("C:\\Windows\\Temp\\theirs.log", "r");
    ASSERT_NE(theirs, nullptr);
    CrtClose(theirs);
    EXPECT_TRUE(WriteLine("C:\\Windows\\Temp\\mine.log", "wb"));
    EXPECT_TRUE(WriteLine("C:\\Windows\\Temp\\mine.log", "ab"));
    EXPECT_EQ(ReadHostFile(temp + "/mine.log"), "root's line\nroot's line\n");
}
