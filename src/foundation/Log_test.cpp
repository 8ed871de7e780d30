#include "foundation/BlockTrace.h"
#include "foundation/Log.h"
#include "foundation/LogBlock.h"
#include "foundation/LogHold.h"
#include "support/HostFiles.h"
#include "support/LogCapture.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

using lumo::test::LogCapture;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::Log;
using Zorvik::Util::LogBlock;

using lumo::test::HostPath;
using lumo::test::ReadHostFile;
using lumo::test::WriteHostFile;

namespace {

constexpr const char* kLogFile = "C:\\Windows\\System32\\RUZERAR.LOG";
constexpr const char* kBackupFile = "C:\\Windows\\System32\\RUZERAR.BAC";

class LogTest : public testing::Test {
protected:
    void SetUp() override { Log::Instance().Init("PMC", 3, 3, kLogFile, kBackupFile); }
    void TearDown() override { Log::Instance().Close(); }

    LogCapture myCapture;
    LogBlock myBlock{"PortMonitor::UpdateOptions"};
};

// The record layout: number, time, date, text, and the next number at the end.
const char* kRecord = R"(\d\d:\d\d:\d\d:\d{3}\t\d{4} )";

} // namespace

// A hold keeps this thread's records back: dropped with it, or written in their order
// when released; other threads write as ever.
TEST_F(LogTest, AHoldKeepsThisThreadsRecordsUntilItIsReleased) {
    {
        Zorvik::Util::LogHold hold;
        myBlock.Write_T("first try");
        myBlock.Write_E("refused %d", 1);
        myBlock.Write_E("refused %d", 2);
        std::thread([this] { myBlock.Write_I("another thread"); }).join();
        EXPECT_EQ(hold.FirstError(), "PMC:E:PortMonitor::UpdateOptions - refused 1");
    }
    EXPECT_FALSE(myCapture.Contains("first try"));
    EXPECT_TRUE(myCapture.Contains("another thread"));
    {
        Zorvik::Util::LogHold hold;
        myBlock.Write_T("second try");
        myBlock.Write_E("refused %d", 3);
        hold.Release();
        myBlock.Write_T("after the hold");
    }
    std::vector<std::string> texts = myCapture.Texts();
    ASSERT_EQ(texts.size(), 4u) << myCapture.Dump();
    EXPECT_EQ(texts[1], "PMC:T:PortMonitor::UpdateOptions - second try\n");
    EXPECT_EQ(texts[2], "PMC:E:PortMonitor::UpdateOptions - refused 3\n");
    EXPECT_EQ(texts[3], "PMC:T:PortMonitor::UpdateOptions - after the hold\n");
    EXPECT_NE(ReadHostFile(HostPath(kLogFile)).find("refused 3"), std::string::npos);
    EXPECT_EQ(ReadHostFile(HostPath(kLogFile)).find("refused 1"), std::string::npos);
}

TEST_F(LogTest, RecordsAreNumberedAndEndWithTheNextNumber) {
    myBlock.Write_T("%s", "->");
    GlobalLogBlock().Write_I("plain %d", 7);
    std::string file = ReadHostFile(HostPath(kLogFile));
    std::regex expected(std::string("00000000\\t") + kRecord +
                        "PMC:T:PortMonitor::UpdateOptions - ->\\t\\r\\n00000001\\t" + kRecord +
                        "PMC:I:plain 7\\t\\r\\n00000002\\t");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
    EXPECT_EQ(
        myCapture.Texts(),
        (std::vector<std::string>{"PMC:T:PortMonitor::UpdateOptions - ->\n", "PMC:I:plain 7\n"}));
}

TEST_F(LogTest, AForeignFileGetsALineBreakAndNumberingStartsAgain) {
    WriteHostFile(HostPath(kLogFile), "somebody else's text, no numbers");
    myBlock.Write_E("x");
    std::string file = ReadHostFile(HostPath(kLogFile));
    std::regex expected(std::string("somebody else's text, no numbers\\r\\n00000000\\t") + kRecord +
                        "PMC:E:PortMonitor::UpdateOptions - x\\t\\r\\n00000001\\t");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
}

TEST_F(LogTest, AFileContinuesFromItsLastNumber) {
    WriteHostFile(HostPath(kLogFile), "00000041\t12:00:00:000\t1217 PMC:T:old\t\r\n00000042\t");
    myBlock.Write_T("new");
    std::string file = ReadHostFile(HostPath(kLogFile));
    EXPECT_NE(file.find("\r\n00000042\t"), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - 10), "\n00000043\t") << file;
}

TEST_F(LogTest, ARecordPastTheLimitRotatesIntoTheBackup) {
    std::string big(Log::kRotateSize - 20, 'x');
    big += "\r\n00000007\t";
    WriteHostFile(HostPath(kLogFile), big);
    WriteHostFile(HostPath(kBackupFile), "old backup");
    myBlock.Write_T("crosses the limit");
    EXPECT_GT(ReadHostFile(HostPath(kBackupFile)).size(), static_cast<size_t>(Log::kRotateSize));
    std::ifstream gone(HostPath(kLogFile));
    EXPECT_FALSE(gone.good());
    myBlock.Write_T("first of the new file");
    EXPECT_EQ(ReadHostFile(HostPath(kLogFile)).rfind("00000000\t", 0), 0u);
}

TEST_F(LogTest, AMessageEndingInALineBreakShowsItOnceAndIsStoredWithout) {
    myBlock.Write_I("line\n");
    EXPECT_EQ(myCapture.Texts().at(0), "PMC:I:PortMonitor::UpdateOptions - line\n");
    std::string file = ReadHostFile(HostPath(kLogFile));
    EXPECT_NE(file.find("PMC:I:PortMonitor::UpdateOptions - line\t\r\n"), std::string::npos);
}

TEST_F(LogTest, ALongMessageIsCutToTheBuffer) {
    std::string longText(2000, 'a');
    myBlock.Write_D("%s", longText.c_str());
    std::string shown = myCapture.Texts().at(0);
    EXPECT_EQ(shown.size(), Log::kMessageSize - 1 + 1); // 511 characters and the line break
    EXPECT_EQ(shown.rfind("PMC:D:PortMonitor::UpdateOptions - aaa", 0), 0u);
}

TEST_F(LogTest, LevelsDecideWhereAMessageGoes) {
    Log::Instance().SetLevels(1, 2);
    myBlock.Write_D("detail"); // level 3: nowhere
    myBlock.Write_T("trace");  // level 2: file only
    myBlock.Write_E("error");  // level 1: both
    EXPECT_EQ(myCapture.Texts(),
              std::vector<std::string>{"PMC:E:PortMonitor::UpdateOptions - error\n"});
    std::string file = ReadHostFile(HostPath(kLogFile));
    EXPECT_EQ(file.find("detail"), std::string::npos);
    EXPECT_NE(file.find("trace"), std::string::npos);
    EXPECT_NE(file.find("error"), std::string::npos);
}

TEST_F(LogTest, LoggingNeverChangesTheLastError) {
    for (int view : {0, 3}) {
        Log::Instance().SetLevels(view, view);
        SetLastError(1234);
        myBlock.Write_E("e");
        myBlock.Write_T(reinterpret_cast<const BYTE*>("abc"), 3, 20, "dump");
        BlockTrace trace("X::Y");
        EXPECT_EQ(GetLastError(), 1234u) << "view level " << view;
    }
}

TEST_F(LogTest, WithoutAFileTheFileLevelIsForcedToZero) {
    Log::Instance().Init("PMT", 2, 3, nullptr, nullptr);
    Log::Instance().SetLevels(2, 3);
    EXPECT_FALSE(Log::Instance().Wants(3));
    GlobalLogBlock().Write_I("to the debugger only");
    EXPECT_EQ(myCapture.Texts(), std::vector<std::string>{"PMT:I:to the debugger only\n"});
}

TEST_F(LogTest, HexDumpLinesKeepTheirColumns) {
    Log::Instance().SetLevels(2, 0);
    myBlock.Write_T(reinterpret_cast<const BYTE*>("\x41\x42\x0a\x7e"), 4, 20, "four");
    // 6 for "PMC:T:", 4 per byte and 4: the character column starts at 6 + 12 + 4.
    EXPECT_EQ(myCapture.Texts(),
              (std::vector<std::string>{"PMC:T:PortMonitor::UpdateOptions - four\n",
                                        "PMC:T:  41 42 0a 7e   AB.~\n"}));

    myCapture.Clear();
    unsigned char bytes[45];
    for (int i = 0; i < 45; ++i)
        bytes[i] = static_cast<unsigned char>(0x30 + i);
    myBlock.Write_T(bytes, 45, 20, "45");
    auto texts = myCapture.Texts();
    ASSERT_EQ(texts.size(), 4u);
    size_t lineLength = 6 + 4 * 20 + 4;
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(texts[i].size(), lineLength + 1) << texts[i];
    EXPECT_EQ(texts[3].substr(0, 24), "PMC:T:  58 59 5a 5b 5c  ");
    EXPECT_EQ(texts[3].substr(6 + 60 + 4), "XYZ[\\" + std::string(15, ' ') + "\n");

    myCapture.Clear();
    myBlock.Write_T(bytes, 0, 20, "nothing to dump");
    EXPECT_EQ(myCapture.Texts().size(), 1u);
}

TEST_F(LogTest, BlockTraceMarksEntryAndExitAtTheLevelOfItsTag) {
    Log::Instance().SetLevels(2, 0);
    try {
        BlockTrace trace("Thread::Start");
        BlockTrace info("PortMonitor::Init", ":I:");
        BlockTrace detail("Detail::Hidden", ":D:");
        BlockTrace other("Other::None", ":X:");
        throw std::runtime_error("leaves the scope");
    } catch (const std::exception&) {
    }
    EXPECT_EQ(myCapture.Texts(), (std::vector<std::string>{
                                     "PMC:T:Thread::Start - ->\n",
                                     "PMC:I:PortMonitor::Init - ->\n",
                                     "PMC:I:PortMonitor::Init - <-\n",
                                     "PMC:T:Thread::Start - <-\n",
                                 }));
}

TEST_F(LogTest, RecordsOfManyThreadsNeitherMixNorSkipNumbers) {
    Log::Instance().SetLevels(0, 2);
    constexpr int kThreads = 4, kRecords = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            LogBlock block("Worker::Run");
            for (int i = 0; i < kRecords; ++i)
                block.Write_T("%d:%d", t, i);
        });
    for (auto& th : threads)
        th.join();
    std::istringstream file(ReadHostFile(HostPath(kLogFile)));
    std::string line;
    std::set<int> numbers;
    std::regex record(R"((\d{8})\t\d\d:\d\d:\d\d:\d{3}\t\d{4} PMC:T:Worker::Run - \d:\d+\t\r)");
    while (std::getline(file, line)) {
        if (file.peek() == EOF) {
            EXPECT_EQ(line, "00000400\t"); // the number of the record to come
            break;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, record)) << line;
        numbers.insert(std::stoi(m[1]));
    }
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kThreads * kRecords));
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), kThreads * kRecords - 1);
}

TEST(LogDefaults, ANewLogShowsTracesOnTheDebuggerOnly) {
    LogCapture capture;
    LogBlock block("Early::Start");
    block.Write_T("before any setup");
    block.Write_D("too detailed");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{":T:Early::Start - before any setup\n"});
}

TEST(LogFiles, DeleteFilesRemovesBothAndStopsFileOutput) {
    Log::Instance().Init("PMC", 0, 2, kLogFile, kBackupFile);
    GlobalLogBlock().Write_T("x");
    WriteHostFile(HostPath(kBackupFile), "b");
    Log::Instance().DeleteFiles();
    GlobalLogBlock().Write_T("y");
    EXPECT_FALSE(std::ifstream(HostPath(kLogFile)).good());
    EXPECT_FALSE(std::ifstream(HostPath(kBackupFile)).good());
}

TEST(LogFiles, AnUnwritableLogCostsTheRecordOnly) {
    Log::Instance().Init("PMC", 2, 2, "C:\\Windows\\System32\\nofolder\\RUZERAR.LOG", nullptr);
    LogCapture capture;
    GlobalLogBlock().Write_I("still shown");
    EXPECT_TRUE(capture.Contains("PMC:I:still shown"));
}
