// Temporary names in the machine's temporary folder, which every user of the machine
// shares: each user makes their own files there, and no name another user took first
// (with a file, a link or a pipe) is handed out. Root plays the administrator; a child
// that drops to "nobody" plays the other user.
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/file.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace winhost;
using lumo::test::HostPath;

TEST(TemporaryNames, EveryUserMakesTheirOwnFilesInTheMachinesTemporaryFolder) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "root plays the administrator that another user attacks";
    std::string victim = lumo::test::MakeTempFolder("victims") + "/file";
    lumo::test::WriteHostFile(victim, "root's own\n");
    std::string temp = HostPath("C:\\Windows\\Temp");
    // The one name of the prefix that the other user leaves free.
    constexpr UINT kFree = 0x1234;
    int code = lumo::test::RunAsOrdinaryUser([&] {
        char name[MAX_PATH];
        struct stat st {};
        if (GetTempFileNameA("C:\\Windows\\Temp", "usr", 0, name) == 0 ||
            lstat(HostPath(name).c_str(), &st) != 0 || st.st_uid != geteuid())
            return 1;
        for (UINT n = 1; n <= 0xFFFF; ++n) {
            if (n == kFree)
                continue;
            char leaf[16];
            std::snprintf(leaf, sizeof leaf, "/adm%04X.TMP", n);
            std::string at = temp + leaf;
            bool taken = false;
            switch (n % 3) {
            case 0:
                taken = symlink(victim.c_str(), at.c_str()) == 0;
                break;
            case 1:
                taken = mkfifo(at.c_str(), 0666) == 0;
                break;
            default: {
                int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                taken = fd >= 0 && fchmod(fd, 0666) == 0;
                if (fd >= 0)
                    close(fd);
            }
            }
            if (!taken)
                return 2;
        }
        return 0;
    });
    ASSERT_EQ(code, 0) << "the other user cannot make files in the temporary folder";
    char name[MAX_PATH];
    ASSERT_EQ(GetTempFileNameA("C:\\Windows\\Temp\\", "adm", 0, name), kFree);
    struct stat st {};
    ASSERT_EQ(lstat(HostPath(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a temporary file is its maker's alone";
    EXPECT_EQ(lumo::test::ReadHostFile(victim), "root's own\n");
}
