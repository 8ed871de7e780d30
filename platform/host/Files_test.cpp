// Contract tests of the file functions: results and error numbers as the platform gives
// them, on Windows paths of the machine's drive.
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace winhost;

using lumo::test::HostPath;
using lumo::test::ReadMachineFile;

namespace {

void MakeFile(const std::string& windowsPath, const std::string& content = "x") {
    lumo::test::WriteMachineFile(windowsPath, content);
}

bool Exists(const std::string& windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs a call that must fail and gives its last error.
template <typename Call> DWORD ErrorOf(Call call) {
    SetLastError(0);
    EXPECT_FALSE(call());
    return GetLastError();
}

class FilesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreateDirectoryA("C:\\Work", nullptr)); }
};

} // namespace

TEST_F(FilesTest, FoldersAndFilesFailWithThePlatformsErrors) {
    MakeFile("C:\\Work\\a.txt");
    EXPECT_EQ(ErrorOf([] { return CreateDirectoryA("C:\\Work", nullptr); }), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ErrorOf([] { return CreateDirectoryA("C:\\Nope\\Sub", nullptr); }),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ErrorOf([] { return RemoveDirectoryA("C:\\Work"); }), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(ErrorOf([] { return RemoveDirectoryA("C:\\Work\\a.txt"); }), ERROR_DIRECTORY);
    EXPECT_EQ(ErrorOf([] { return DeleteFileA("C:\\Work\\missing.txt"); }), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ErrorOf([] { return DeleteFileA("C:\\Nope\\a.txt"); }), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ErrorOf([] { return DeleteFileA("C:\\Work"); }), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ErrorOf([] { return DeleteFileA("D:\\a.txt"); }), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ErrorOf([] { return DeleteFileA("\\\\server\\share\\a.txt"); }), ERROR_BAD_NETPATH);

    EXPECT_EQ(GetFileAttributesA("C:\\WORK"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("c:\\work\\A.TXT"), FILE_ATTRIBUTE_ARCHIVE);
    chmod(HostPath("C:\\Work\\a.txt").c_str(), 0444);
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\a.txt"),
              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // A read-only file is protected from deletion, also for the system account.
    EXPECT_EQ(ErrorOf([] { return DeleteFileA("C:\\Work\\a.txt"); }), ERROR_ACCESS_DENIED);
    chmod(HostPath("C:\\Work\\a.txt").c_str(), 0644);
    EXPECT_TRUE(DeleteFileA("C:\\Work\\A.txt"));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\a.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryA("C:\\Work"));
}

TEST_F(FilesTest, CopyKeepsTheTimeAndReplacesTheTargetAsAWhole) {
    MakeFile("C:\\Work\\src.bin", "new content");
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, HostPath("C:\\Work\\src.bin").c_str(), old, 0);
    MakeFile("C:\\Work\\dst.bin", "old");
    // A process that has the old target open (or mapped) keeps reading the old file.
    int reader = open(HostPath("C:\\Work\\dst.bin").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    EXPECT_EQ(ErrorOf([] { return CopyFileA("C:\\Work\\src.bin", "C:\\Work\\dst.bin", TRUE); }),
              ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadMachineFile("C:\\Work\\dst.bin"), "old");
    ASSERT_TRUE(CopyFileA("C:\\Work\\SRC.BIN", "C:\\Work\\dst.bin", FALSE));
    EXPECT_EQ(ReadMachineFile("C:\\Work\\dst.bin"), "new content");
    char buffer[8] = {};
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "old");
    close(reader);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA("C:\\Work\\dst.bin", GetFileExInfoStandard, &data));
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &st));
    // 1000000000 seconds after 1970: 2001-09-09 01:46:40 UTC.
    EXPECT_EQ(st.wYear, 2001);
    EXPECT_EQ(st.wMonth, 9);
    EXPECT_EQ(st.wDay, 9);
    EXPECT_EQ(st.wHour, 1);
    EXPECT_EQ(st.wMinute, 46);
    EXPECT_EQ(st.wSecond, 40);
    EXPECT_EQ(data.nFileSizeLow, 11u);

    EXPECT_EQ(ErrorOf([] { return CopyFileA("C:\\Work\\none", "C:\\Work\\x", FALSE); }),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ErrorOf([] { return CopyFileA("C:\\Work\\dst.bin", "C:\\Work\\DST.BIN", FALSE); }),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ErrorOf([] { return CopyFileA("C:\\Work\\dst.bin", "C:\\Work", FALSE); }),
              ERROR_ACCESS_DENIED);
    // No half copies are left behind.
    WIN32_FIND_DATAA find{};
    HANDLE h = FindFirstFileA("C:\\Work\\.lumo*", &find);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, MoveNeedsTheFlagToReplaceAndCanChangeTheCaseOfAName) {
    MakeFile("C:\\Work\\a.txt", "a");
    MakeFile("C:\\Work\\b.txt", "b");
    EXPECT_EQ(ErrorOf([] { return MoveFileExA("C:\\Work\\a.txt", "C:\\Work\\b.txt", 0); }),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadMachineFile("C:\\Work\\b.txt"), "b");
    ASSERT_TRUE(MoveFileExA("C:\\Work\\a.txt", "C:\\Work\\b.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadMachineFile("C:\\Work\\b.txt"), "a");
    EXPECT_FALSE(Exists("C:\\Work\\a.txt"));

    ASSERT_TRUE(MoveFileExA("C:\\Work\\b.txt", "C:\\Work\\B.TXT", 0));
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA("C:\\Work\\b.txt", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "B.TXT");
    FindClose(h);

    ASSERT_TRUE(CreateDirectoryA("C:\\Work\\Dir", nullptr));
    EXPECT_TRUE(MoveFileA("C:\\Work\\Dir", "C:\\Work\\Moved"));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\Moved"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(ErrorOf([] {
                  return MoveFileExA("C:\\Work\\B.TXT", "C:\\Work\\Moved",
                                     MOVEFILE_REPLACE_EXISTING);
              }),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(ErrorOf([] { return MoveFileExA("C:\\Work\\none", "C:\\Work\\x", 0); }),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ErrorOf([] { return MoveFileExA("C:\\Work\\B.TXT", nullptr, 0); }),
              ERROR_INVALID_PARAMETER);
}

TEST_F(FilesTest, MoveToAnotherFileSystemNeedsCopyAllowed) {
    struct stat shm {
    }, drive{};
    ASSERT_EQ(stat(hosted::DriveCFolder().c_str(), &drive), 0);
    if (stat("/dev/shm", &shm) != 0 || shm.st_dev == drive.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    std::string target = "Z:\\dev\\shm\\lumo-move-" + std::to_string(getpid());
    MakeFile("C:\\Work\\m.txt", "moved");
    EXPECT_EQ(ErrorOf([&] { return MoveFileExA("C:\\Work\\m.txt", target.c_str(), 0); }),
              ERROR_NOT_SAME_DEVICE);
    ASSERT_TRUE(MoveFileExA("C:\\Work\\m.txt", target.c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(ReadMachineFile(target), "moved");
    EXPECT_FALSE(Exists("C:\\Work\\m.txt"));
    DeleteFileA(target.c_str());
}

TEST_F(FilesTest, FaultInjectionFailsTheOperationAndChangesNothing) {
    MakeFile("C:\\Work\\keep.txt");
    faults::Arm("file.op", 1);
    EXPECT_EQ(ErrorOf([] { return DeleteFileA("C:\\Work\\keep.txt"); }), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Exists("C:\\Work\\keep.txt"));
    faults::Arm("file.op", 2, faults::Mode::Once, ERROR_DISK_FULL);
    EXPECT_TRUE(CopyFileA("C:\\Work\\keep.txt", "C:\\Work\\one.txt", TRUE));
    EXPECT_EQ(ErrorOf([] { return CopyFileA("C:\\Work\\keep.txt", "C:\\Work\\two.txt", TRUE); }),
              ERROR_DISK_FULL);
    EXPECT_FALSE(Exists("C:\\Work\\two.txt"));
    faults::DisarmAll();
}

TEST_F(FilesTest, FindListsAFolderAsThePlatformDoes) {
    MakeFile("C:\\Work\\b.TXT");
    MakeFile("C:\\Work\\A.txt");
    MakeFile("C:\\Work\\Long Document Name.html");
    ASSERT_TRUE(CreateDirectoryA("C:\\Work\\sub", nullptr));
    auto list = [](const char* pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data{};
        HANDLE h = FindFirstFileA(pattern, &data);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(data.cFileName);
        while (FindNextFileA(h, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(list("C:\\Work\\*.*"),
              (Names{".", "..", "A.txt", "b.TXT", "Long Document Name.html", "sub"}));
    EXPECT_EQ(list("C:\\Work\\*"), list("C:\\Work\\*.*"));
    EXPECT_EQ(list("c:\\work\\*.txt"), (Names{"A.txt", "b.TXT"}));
    EXPECT_EQ(list("C:\\Work\\?.txt"), (Names{"A.txt", "b.TXT"}));
    EXPECT_EQ(list("C:\\Work\\SUB"), (Names{"sub"}));
    // The root of a drive has no "." and "..".
    Names root = list("C:\\*.*");
    EXPECT_EQ(root, (Names{"Program Files", "Windows", "Work"}));

    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA("C:\\Work\\Long*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(std::string(data.cAlternateFileName).size(), 12u) << data.cAlternateFileName;
    EXPECT_TRUE(Exists(std::string("C:\\Work\\") + data.cAlternateFileName));
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(ErrorOf([&] { return FindClose(h); }), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ErrorOf([&] { return FindNextFileA(h, &data); }), ERROR_INVALID_HANDLE);

    EXPECT_EQ(FindFirstFileA("C:\\Work\\*.none", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA("C:\\Missing\\*.*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, FullPathNamesResolveWithoutTouchingTheDisk) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\a\\..\\b\\.\\c", "C:\\b\\c"},
        {"c:/x/y/", "C:\\x\\y\\"},
        {"C:\\..\\..", "C:\\"},
        {"Z:\\tmp\\f.txt", "Z:\\tmp\\f.txt"},
        {"\\\\server\\share\\d\\..\\e", "\\\\server\\share\\e"},
    };
    for (const Case& c : cases) {
        char buffer[MAX_PATH];
        DWORD n = GetFullPathNameA(c.in, sizeof buffer, buffer, nullptr);
        EXPECT_STREQ(buffer, c.out) << c.in;
        EXPECT_EQ(n, std::string(c.out).size()) << c.in;
    }
    char buffer[MAX_PATH];
    LPSTR file = nullptr;
    ASSERT_GT(GetFullPathNameA("C:\\Work\\name.txt", sizeof buffer, buffer, &file), 0u);
    EXPECT_STREQ(file, "name.txt");
    EXPECT_EQ(GetFullPathNameA("C:\\Work\\name.txt", 5, buffer, nullptr), 17u);

    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    std::string expected = hosted::ToWindowsPath(cwd) + "\\rel\\x.txt";
    ASSERT_GT(GetFullPathNameA("rel\\x.txt", sizeof buffer, buffer, nullptr), 0u);
    EXPECT_EQ(buffer, expected);
}

TEST_F(FilesTest, TemporaryNamesAreUniqueAndReserved) {
    char first[MAX_PATH], second[MAX_PATH];
    UINT a = GetTempFileNameA("C:\\Work", "~remfil", 0, first);
    UINT b = GetTempFileNameA("C:\\Work\\", "~remfil", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_STRNE(first, second);
    // The platform keeps three characters of the prefix and four hex digits.
    EXPECT_EQ(std::string(first).rfind("C:\\Work\\~re", 0), 0u) << first;
    EXPECT_EQ(std::string(first).size(), std::string("C:\\Work\\~reXXXX.TMP").size()) << first;
    EXPECT_TRUE(Exists(first));
    EXPECT_TRUE(Exists(second));

    char formed[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA("C:\\Work", "ab", 0x1A2B, formed), 0x1A2Bu);
    EXPECT_STREQ(formed, "C:\\Work\\ab1A2B.TMP");
    EXPECT_FALSE(Exists(formed));
    EXPECT_EQ(GetTempFileNameA("C:\\Missing", "x", 0, formed), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST(FileTimes, LocalTimeUsesTheZonesCurrentOffset) {
    setenv("TZ", "LUM-3", 1); // three hours east of UTC, no summer time
    tzset();
    FILETIME utc{}, local{};
    ULONGLONG units = 130000000000000000ULL; // 2012-12-13 (some date)
    utc.dwLowDateTime = static_cast<DWORD>(units);
    utc.dwHighDateTime = static_cast<DWORD>(units >> 32);
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ULONGLONG shifted = (static_cast<ULONGLONG>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    EXPECT_EQ(shifted - units, 3ULL * 3600 * 10000000);
    SYSTEMTIME st{};
    FILETIME bad{0, 0x80000000};
    EXPECT_FALSE(FileTimeToSystemTime(&bad, &st));
}

TEST(CrtFileOnMachinePaths, TextModeStoresCrLfOnTheMachinesDrive) {
    // The log's stream, through the same path mapping as every file function.
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
    CrtFile* f = CrtOpen("c:\\LOGS\\test.log", "a+t");
    ASSERT_NE(f, nullptr);
    CrtWrite("one\ntwo\n", 8, f);
    CrtClose(f);
    EXPECT_EQ(ReadMachineFile("C:\\Logs\\test.log"), "one\r\ntwo\r\n");
}

TEST(CrtFileOnMachinePaths, AStreamFindsItsFileWhateverTheCaseOfThePath) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
    MakeFile("C:\\Logs\\Test.log", "kept\n");
    // Appended to the file there, not a new one beside it; read back the same way.
    CrtFile* f = CrtOpen("C:\\LOGS\\TEST.LOG", "ab");
    ASSERT_NE(f, nullptr);
    CrtWrite("more", 4, f);
    CrtClose(f);
    EXPECT_EQ(ReadMachineFile("C:\\Logs\\Test.log"), "kept\nmore");
    f = CrtOpen("c:\\logs\\test.log", "rb");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    EXPECT_EQ(CrtRead(text, sizeof text - 1, f), 9u);
    EXPECT_STREQ(text, "kept\nmore");
    CrtClose(f);
    SetLastError(0);
    EXPECT_EQ(CrtOpen("C:\\Logs\\Missing.log", "r"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CrtOpen("C:\\NoSuchFolder\\x.log", "w"), nullptr);
}

// Positions, reads and writes of every mode, as the runtime's streams keep them.
TEST(CrtFileOnMachinePaths, StreamsKeepTheRuntimesPositionsAndModes) {
    MakeFile("C:\\modes.txt", "0123456789");
    CrtFile* f = CrtOpen("C:\\modes.txt", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CrtSeek(f, 4, CRT_SEEK_SET), 0);
    CrtWrite("ab", 2, f);
    EXPECT_EQ(CrtTell(f), 6);
    char two[3] = {};
    EXPECT_EQ(CrtRead(two, 2, f), 2u);
    EXPECT_STREQ(two, "67");
    EXPECT_EQ(CrtSeek(f, -3, CRT_SEEK_END), 0);
    EXPECT_EQ(CrtTell(f), 7);
    EXPECT_EQ(CrtSeek(f, -20, CRT_SEEK_END), -1) << "before the start";
    CrtClose(f);
    EXPECT_EQ(ReadMachineFile("C:\\modes.txt"), "0123ab6789");

    // Appending writes at the end wherever the stream stands; the position after is the
    // end.
    f = CrtOpen("C:\\modes.txt", "a+t");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CrtSeek(f, 0, CRT_SEEK_SET), 0);
    CrtWrite("x\n", 2, f);
    EXPECT_EQ(CrtTell(f), 13);
    EXPECT_EQ(CrtSeek(f, -3, CRT_SEEK_END), 0);
    char tail[4] = {};
    EXPECT_EQ(CrtRead(tail, 3, f), 2u) << "CR LF reads as one line feed";
    EXPECT_STREQ(tail, "x\n");
    CrtClose(f);
    EXPECT_EQ(ReadMachineFile("C:\\modes.txt"), "0123ab6789x\r\n");

    f = CrtOpen("C:\\modes.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CrtRead(tail, 1, f), 0u) << "a write-only stream reads nothing";
    CrtWrite("new", 3, f);
    CrtClose(f);
    EXPECT_EQ(ReadMachineFile("C:\\modes.txt"), "new");
    f = CrtOpen("C:\\modes.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CrtWrite("no", 2, f), 0u) << "a read-only stream writes nothing";
    CrtClose(f);
    EXPECT_EQ(ReadMachineFile("C:\\modes.txt"), "new");
}
