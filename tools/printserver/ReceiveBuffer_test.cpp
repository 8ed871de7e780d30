// The receive buffer and the engine seen by clients over the wire: a client that keeps
// the flow control as it must prints thousands of blocks through a few, with the
// received count starting anywhere; a client that does not is held back by the server
// not reading; a slow engine and a slow-drain fault hold each block their time.
#include "LumoClient.h"
#include "PrintServerSim.h"
#include "support/TestMachine.h"

#include <gtest/gtest.h>
#include <random>

namespace lumo::printserver {
namespace {

using namespace std::chrono_literals;
using Json = SimProcess::Json;

// Distinct bytes for every block of a job.
std::vector<Bytes> Blocks(size_t count, size_t size) {
    std::vector<Bytes> blocks;
    for (size_t i = 0; i < count; ++i)
        blocks.push_back(Pattern(size + i % 7, static_cast<uint8_t>(i)));
    return blocks;
}

Bytes Joined(const std::vector<Bytes>& blocks) {
    Bytes all;
    for (const Bytes& b : blocks)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

class Flow : public PrintServerSim {
protected:
    void SetUp() override {
        lumo::test::UseTimeScale(20);
        PrintServerSim::SetUp();
    }

    // The job event of the client's job once its end came.
    static Json JobOf(SimProcess& sim, LumoClient& client) {
        EXPECT_TRUE(client.EndOfJob());
        Json job = sim.WaitFor([](const Json& e) { return e.value("ev", "") == "job"; }, 30s);
        EXPECT_TRUE(job.is_object());
        return job.is_object() ? job : Json::object();
    }
};

TEST_F(Flow, ACorrectClientPrintsThousandsOfBlocksThroughAFewFreeOnes) {
    std::mt19937 random(std::random_device{}());
    struct Case {
        int blocks;
        int start; // -1: any
        const char* engine;
        size_t count;
    };
    const Case cases[] = {
        {4, 0, R"({"blocks_per_s":500})", 3000},      {16, 250, R"({"bytes_per_s":400000})", 3000},
        {16, -1, R"({"blocks_per_s":1000})", 10000},  {64, -1, "{}", 10000}, // unlimited
        {255, 128, R"({"blocks_per_s":2000})", 3000},
    };
    for (const Case& c : cases) {
        int start = c.start >= 0 ? c.start : static_cast<int>(random() % 256);
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, count from " + std::to_string(start) +
                     ", engine " + c.engine);
        Json buffer = Json::parse(c.engine);
        buffer["blocks"] = c.blocks;
        buffer["paused"] = true;
        buffer["received_start"] = start;
        // The printer pushes its extended status 2 while the job prints: those answers lag
        // behind what the client has sent, which the flow control must allow for.
        SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.Start(
            {"--alive-interval", "0", "--log", "jobs", "--set",
             Json{{"buffer", buffer}, {"push", {{"codes", {"a0a8"}}, {"interval_ms", 20}}}}.dump()},
            &error))
            << error;
        LumoClient client(2);
        ASSERT_EQ(client.Connect(sim.Address(0)), 0);
        ASSERT_EQ(client.Reserve(), 0);
        EXPECT_EQ(client.ReportedFree(), c.blocks);
        EXPECT_EQ(client.ReportedReceived(), start);
        std::vector<Bytes> blocks = Blocks(c.count, 1000);
        // The engine starts once the client has filled the buffer and waits for room.
        std::string why;
        bool started = false;
        ASSERT_TRUE(client.Print(blocks, &why, 100000, [&](const LumoClient::Record&) {
            if (!started)
                started =
                    sim.Command({{"cmd", "set"}, {"config", {{"buffer", {{"paused", false}}}}}})
                        .value("ok", false);
        })) << why;
        EXPECT_TRUE(started); // it found no room: the buffer was full
        EXPECT_FALSE(client.Overrun());
        EXPECT_LE(client.MostInFlight(), c.blocks);
        auto last = client.Ask(FromHex("a0e00400"));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->front().bytes[10], (start + c.count) % 256);
        Json job = JobOf(sim, client);
        Bytes all = Joined(blocks);
        EXPECT_EQ(job["records"], c.count);
        EXPECT_EQ(job["payload_bytes"], all.size());
        EXPECT_EQ(job["payload_crc32"], Crc32Of(all));
        // The server never had to hold the client back.
        EXPECT_EQ(job["room_waits"], 0);
        EXPECT_EQ(job["end"], "eoj");
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST_F(Flow, AClientThatSendsRegardlessIsHeldBackByTheServerNotReading) {
    struct Case {
        int rida;
        const char* buffer;
    };
    // RIDA V2: four blocks; RIDA V1: a buffer of eight messages' bytes.
    for (const Case& c : {Case{2, R"({"blocks":4,"blocks_per_s":200})"},
                          Case{1, R"({"v1_bytes":8192,"bytes_per_s":200000})"}}) {
        SCOPED_TRACE(c.rida);
        SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.Start(
            {"--alive-interval", "0", "--rida", std::to_string(c.rida), "--set",
             Json{{"buffer", Json::parse(c.buffer)}, {"push", {{"codes", Json::array()}}}}.dump()},
            &error))
            << error;
        LumoClient client(c.rida);
        ASSERT_EQ(client.Connect(sim.Address(0)), 0);
        client.Reserve();
        std::vector<Bytes> blocks = Blocks(400, 1000);
        for (const Bytes& b : blocks)
            ASSERT_TRUE(client.SendRecord(b));
        auto status = client.Ask(FromHex("a0e00400"));
        ASSERT_TRUE(status);
        if (c.rida == 2)
            EXPECT_EQ(status->front().bytes[10], 400 % 256);
        else // the size of the receive buffer, whatever it holds
            EXPECT_EQ(status->front().sizeField, 8192u);
        Json job = JobOf(sim, client);
        EXPECT_EQ(job["payload_crc32"], Crc32Of(Joined(blocks)));
        EXPECT_EQ(job["records"], 400);
        EXPECT_GT(job["room_waits"].get<int>(), 0);
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST_F(Flow, TheRidaV1SizeFieldCanReportTheFreeBytesInstead) {
    Start({"--alive-interval", "0", "--rida", "1", "--set",
           R"({"buffer":{"v1_bytes":8192,"v1_field":"free","paused":true},"push":{"codes":[]}})"});
    LumoClient client(1);
    ASSERT_EQ(client.Connect(mySim.Address(0)), 0);
    client.Reserve();
    ASSERT_TRUE(client.SendRecord(Pattern(996, 1))); // 1000 bytes held
    auto status = client.Ask(FromHex("a0e00400"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->front().sizeField, 8192u - 1000u);
    // Busy: the buffer has no room for a message of the largest size.
    EXPECT_EQ(status->front().Status() & 0x0C, 0x0C);
}

TEST_F(Flow, ASlowDrainHoldsEveryBlockItsTime) {
    Start({"--alive-interval", "0", "--set",
           R"({"buffer":{"blocks":2},"faults":{"slow_drain_ms":100},"push":{"codes":[]}})"});
    LumoClient client(2);
    ASSERT_TRUE(Reserved(client));
    std::vector<Bytes> blocks = Blocks(10, 500);
    for (const Bytes& b : blocks)
        ASSERT_TRUE(client.SendRecord(b));
    auto status = client.Ask(FromHex("a0e00400"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->front().bytes[7], 0);           // nothing free: the engine is slow
    EXPECT_EQ(status->front().Status(), 0x01 | 0x0C); // printing, and takes no more
    Json job = JobOf(mySim, client);
    EXPECT_EQ(job["payload_crc32"], Crc32Of(Joined(blocks)));
    // From the first block printed to the last, ten blocks of 100 ms (machine time).
    Json first = mySim.WaitFor(
        [](const Json& e) { return e.value("ev", "") == "engine" && e.value("printing", false); });
    Json done = mySim.WaitFor(
        [](const Json& e) { return e.value("ev", "") == "engine" && e.value("printed", 0) == 10; });
    ASSERT_TRUE(first.is_object());
    ASSERT_TRUE(done.is_object());
    EXPECT_GE(done["t"].get<double>() - first["t"].get<double>(), 10 * 100.0);
}

// A reset mid-job, in the middle of a message: the job ends aborted with what came, and
// the block that message had taken is given back.
TEST_F(Flow, AResetMidJobGivesBackTheBlockOfTheCutMessage) {
    Start({"--alive-interval", "0", "--set",
           R"({"buffer":{"blocks":4,"paused":true},"faults":{"tcp":"reset","tcp_after":2500},)"
           R"("push":{"codes":[]}})"});
    LumoClient client(2);
    ASSERT_TRUE(Reserved(client));
    for (int i = 0; i < 3 && client.SendRecord(Pattern(996, static_cast<uint8_t>(i))); ++i) {
    }
    EXPECT_EQ(client.Tcp().WaitForEnd(10s), ECONNRESET);
    size_t at = 0;
    Json job = Next("job", &at, 0);
    EXPECT_EQ(job["end"], "aborted");
    EXPECT_GE(job["bytes"].get<int>(), 2500);
    EXPECT_TRUE(job.value("partial_record", false));
    // Two whole blocks stay for the paused engine; the third, cut, is not held.
    Json buffer = Ok({{"cmd", "status"}})["servers"][0]["buffer"];
    EXPECT_EQ(buffer["occupied"], 2);
    EXPECT_EQ(buffer["received"], 2);
}

} // namespace
} // namespace lumo::printserver
