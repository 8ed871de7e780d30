// The one-way pipes over shared memory, between threads and between real processes.
#include "ipc/Pipe.h"
#include "ipc/PipeSimplex.h"
#include "ipc/SharedMemory.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/Note.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/handle.h"
#include "winhost/sync.h"

#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

using Zorvik::Com::Pipe;
using Zorvik::Com::PipeSimplex;
using Zorvik::Com::SharedMemory;

namespace {

constexpr const char* kPipe = "Global\\lumo-test_PipeS1";

// Every case runs its machine 20 times faster: the pipes' closing pauses and time-outs
// pass quickly, with the same margins in machine time.
class PipeTest : public ::testing::Test {
protected:
    void SetUp() override { lumo::test::UseTimeScale(20); }
};

std::vector<BYTE> Pattern(size_t n) {
    std::vector<BYTE> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + 3);
    return bytes;
}

// The pipe's shared bytes, as the other end sees them.
struct RawPipe {
    SharedMemory memory;
    explicit RawPipe(const std::string& name) { EXPECT_TRUE(memory.New(name + "_pipe", 1032)); }
    DWORD Field(DWORD offset) {
        DWORD v = 0;
        memory.Read(&v, 4, offset);
        return v;
    }
    void SetField(DWORD offset, DWORD v) { memory.Write(&v, 4, offset); }
    std::vector<BYTE> Ring() {
        std::vector<BYTE> ring(1024);
        memory.Read(ring.data(), 1024, 0);
        return ring;
    }
};

TEST_F(PipeTest, ThreeThousandBytesFromAnotherProcessArriveWholeAndInOrder) {
    PipeSimplex reader;
    ASSERT_TRUE(reader.CreateReader(kPipe, 5000));
    std::vector<BYTE> sent = Pattern(3000);
    int child = lumo::test::StartChild([&] {
        PipeSimplex writer;
        if (!writer.CreateWriter(kPipe, 5000))
            return 1;
        if (!writer.Write(sent.data(), 3000))
            return 2;
        return writer.Flush() ? 0 : 3;
    });
    std::vector<BYTE> got;
    while (got.size() < 3000) {
        BYTE part[700];
        size_t want = std::min<size_t>(sizeof part, 3000 - got.size());
        ASSERT_TRUE(reader.Read(part, static_cast<DWORD>(want)));
        EXPECT_LE(reader.GetCount(), 1024u);
        got.insert(got.end(), part, part + want);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(lumo::test::WaitChild(child), 0);
}

// Read position 1000 with 100 bytes in the ring: 24 bytes from 1000 to 1023, then 76 from
// offset 0, leaving the read position at 76 and the taken bytes zero.
TEST_F(PipeTest, AReadAcrossTheEndOfTheRingWrapsToItsStart) {
    PipeSimplex reader, writer;
    ASSERT_TRUE(reader.CreateReader(kPipe, 1000));
    ASSERT_TRUE(writer.CreateWriter(kPipe, 1000));
    std::vector<BYTE> filler(1000, 0xAA);
    ASSERT_TRUE(writer.Write(filler.data(), 1000));
    ASSERT_TRUE(reader.Read(filler.data(), 1000));
    std::vector<BYTE> sent = Pattern(100);
    ASSERT_TRUE(writer.Write(sent.data(), 100));

    RawPipe raw(kPipe);
    EXPECT_EQ(raw.Field(1024), 100u);
    EXPECT_EQ(raw.Field(1028), 1000u);
    std::vector<BYTE> ring = raw.Ring();
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 24, ring.begin() + 1000));
    EXPECT_TRUE(std::equal(sent.begin() + 24, sent.end(), ring.begin()));

    std::vector<BYTE> got(100);
    ASSERT_TRUE(reader.Read(got.data(), 100));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(reader.GetReadPosition(), 76u);
    EXPECT_EQ(raw.Field(1024), 0u);
    EXPECT_EQ(raw.Field(1028), 76u);
    ring = raw.Ring();
    EXPECT_TRUE(std::all_of(ring.begin(), ring.end(), [](BYTE b) { return b == 0; }));
}

TEST_F(PipeTest, AFullPipeWhoseReaderNeverReadsTimesOut) {
    lumo::test::LogCapture log(2);
    PipeSimplex reader, writer;
    ASSERT_TRUE(reader.CreateReader(kPipe, 1000));
    ASSERT_TRUE(writer.CreateWriter(kPipe, 1000));
    std::vector<BYTE> data = Pattern(1500);
    EXPECT_FALSE(writer.Write(data.data(), 1500));
    EXPECT_TRUE(log.Contains("PipeSimplex::WritePart - Timeout")) << log.Dump();
    EXPECT_TRUE(log.Contains("PipeSimplex::Write - Failed to write pipe")) << log.Dump();
    // The first 1024 bytes went in and stay readable.
    std::vector<BYTE> got(1024);
    EXPECT_TRUE(reader.Read(got.data(), 1024));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    // Unread data makes a flush time out as well.
    ASSERT_TRUE(writer.Write(data.data(), 10));
    EXPECT_FALSE(writer.Flush());
    EXPECT_EQ(log.Count("Timeout"), 2u) << log.Dump();
}

TEST_F(PipeTest, EachEndOnlyDoesItsOwnWork) {
    lumo::test::LogCapture log(2);
    PipeSimplex reader, writer, closed;
    ASSERT_TRUE(reader.CreateReader(kPipe, 1000));
    ASSERT_TRUE(writer.CreateWriter(kPipe, 1000));
    BYTE b[4] = {};
    EXPECT_FALSE(writer.Read(b, 4));
    EXPECT_TRUE(log.Contains("Nota opend for read access"));
    EXPECT_FALSE(reader.Write(b, 4));
    EXPECT_FALSE(reader.Flush());
    EXPECT_EQ(log.Count("Not opend for write access"), 2u);
    EXPECT_FALSE(closed.Read(b, 4));
    EXPECT_TRUE(writer.Write(b, 0));
    EXPECT_TRUE(reader.Read(b, 0));
}

// One reading end at a time: the second waits for the time-out, also from another
// process, and a second client of a Pipe therefore cannot connect.
TEST_F(PipeTest, ASecondReaderWaitsForItsTimeoutAndFails) {
    PipeSimplex reader;
    ASSERT_TRUE(reader.CreateReader(kPipe, 1000));
    {
        lumo::test::LogCapture log(2);
        PipeSimplex second;
        std::thread([&] { EXPECT_FALSE(second.CreateReader(kPipe, 500)); }).join();
        EXPECT_TRUE(log.Contains("PipeSimplex::CreateReader - Failed to lock read mutex"))
            << log.Dump();
    }
    EXPECT_EQ(lumo::test::RunChild([] {
                  PipeSimplex second;
                  return second.CreateReader(kPipe, 500) ? 1 : 0;
              }),
              0);
    // Once the first has gone, the next one gets in.
    reader.Close();
    EXPECT_EQ(lumo::test::RunChild([] {
                  PipeSimplex next;
                  return next.CreateReader(kPipe, 500) ? 0 : 1;
              }),
              0);
}

// The other end may write anything into the shared fields: out of range, the pipe is reset
// and the read fails instead of copying past the ring.
TEST_F(PipeTest, FieldsOutOfRangeResetThePipe) {
    struct Case {
        DWORD count, position;
    } cases[] = {{1025, 0}, {10, 1024}, {0xFFFFFFFF, 5}, {5, 0x80000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.position));
        lumo::test::LogCapture log(2);
        PipeSimplex reader, writer;
        ASSERT_TRUE(reader.CreateReader(kPipe, 500));
        ASSERT_TRUE(writer.CreateWriter(kPipe, 500));
        RawPipe raw(kPipe);
        raw.SetField(1024, c.count);
        raw.SetField(1028, c.position);
        BYTE b[16];
        EXPECT_FALSE(reader.Read(b, 16));
        EXPECT_TRUE(log.Contains("Pipe info out of range")) << log.Dump();
        EXPECT_EQ(raw.Field(1024), 0u);
        EXPECT_EQ(raw.Field(1028), 0u);
        // The pipe works again after the reset.
        ASSERT_TRUE(writer.Write("abcd", 4));
        EXPECT_TRUE(reader.Read(b, 4));
        EXPECT_EQ(std::memcmp(b, "abcd", 4), 0);
    }
}

// A process that dies holding the memory's mutex leaves it abandoned, not locked: the pipe
// goes on.
TEST_F(PipeTest, AProcessThatCrashesHoldingTheMemoryMutexBlocksNobody) {
    PipeSimplex reader, writer;
    ASSERT_TRUE(reader.CreateReader(kPipe, 2000));
    ASSERT_TRUE(writer.CreateWriter(kPipe, 2000));
    lumo::test::Note holding;
    int child = lumo::test::StartChild([&]() -> int {
        HANDLE m = winhost::CreateMutexA(nullptr, FALSE, "Global\\lumo-test_PipeS1_pipe_mut");
        winhost::WaitForSingleObject(m, INFINITE);
        holding.Send();
        lumo::test::WaitToBeKilled();
    });
    ASSERT_EQ(holding.Receive(), 'x');
    lumo::test::KillChild(child);
    lumo::test::WaitChild(child);
    ASSERT_TRUE(writer.Write("after", 5));
    BYTE got[5];
    ASSERT_TRUE(reader.Read(got, 5));
    EXPECT_EQ(std::memcmp(got, "after", 5), 0);
}

// A name an ordinary user took first is not the administrators' pipe: a privileged end
// refuses it instead of talking through objects the squatter controls.
TEST_F(PipeTest, APrivilegedEndRefusesANameSquattedByAnOrdinaryUser) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "needs root to drop to an ordinary user";
    lumo::test::Note squatted, done;
    int child = lumo::test::StartChild([&] {
        if (!lumo::test::BecomeOrdinaryUser())
            return 90;
        PipeSimplex squatter;
        bool made = squatter.CreateWriter(kPipe, 500);
        squatted.Send(made ? 'y' : 'n');
        done.Receive();
        return made ? 0 : 1;
    });
    EXPECT_EQ(squatted.Receive(), 'y');
    {
        lumo::test::LogCapture log(2);
        PipeSimplex reader;
        EXPECT_FALSE(reader.CreateReader(kPipe, 500));
        EXPECT_TRUE(log.Contains("Refusing Global\\lumo-test_PipeS1, made by another user or "
                                 "with weaker protection"))
            << log.Dump();
        EXPECT_TRUE(log.Contains("Failed to create sync objects"));
    }
    done.Send();
    EXPECT_EQ(lumo::test::WaitChild(child), 0);
    // Once the squatter has gone, the name is the administrators' again.
    PipeSimplex reader;
    EXPECT_TRUE(reader.CreateReader(kPipe, 500));
}

// Close of one end wakes the other's waiters, which go on waiting on their own side; a
// watched peer that is gone ends the wait.
TEST_F(PipeTest, AWatchedReaderNoticesThatItsWriterHasGone) {
    lumo::test::LogCapture log(2);
    PipeSimplex reader;
    ASSERT_TRUE(reader.CreateReader(kPipe, INFINITE));
    reader.SetPeerWatch(true);
    int child = lumo::test::StartChild([&]() -> int {
        PipeSimplex writer;
        writer.CreateWriter(kPipe, 1000);
        writer.Write("ab", 2);
        lumo::test::WaitToBeKilled();
    });
    BYTE b[4];
    std::thread killer([&] {
        winhost::Sleep(500);
        lumo::test::KillChild(child);
    });
    EXPECT_FALSE(reader.Read(b, 4)); // two bytes came, the other two never will
    killer.join();
    lumo::test::WaitChild(child);
    EXPECT_TRUE(log.Contains("Writer gone")) << log.Dump();
}

TEST_F(PipeTest, APipeConnectsAServerAndAClientBothWays) {
    Pipe server, client;
    ASSERT_TRUE(server.CreateServer("Global\\lumo-two", 1000));
    ASSERT_TRUE(client.CreateClient("Global\\lumo-two", 1000));
    ASSERT_TRUE(client.Write("ping", 4));
    char b[4];
    ASSERT_TRUE(server.Read(b, 4));
    EXPECT_EQ(std::memcmp(b, "ping", 4), 0);
    ASSERT_TRUE(server.Write("pong", 4));
    ASSERT_TRUE(client.Read(b, 4));
    EXPECT_EQ(std::memcmp(b, "pong", 4), 0);
    // A second client cannot connect while the first is.
    lumo::test::LogCapture log(2);
    Pipe second;
    std::thread([&] { EXPECT_FALSE(second.CreateClient("Global\\lumo-two", 300)); }).join();
    EXPECT_TRUE(log.Contains("Pipe::CreateClient - Failed to create pipe")) << log.Dump();
}

} // namespace
