// Long jobs through a Lumo port into a simulated print server, as the driver's language
// monitor prints them: records paced by the basic status, status queries between them.
// Small receive buffers, received counts that start anywhere, both RIDA and both
// printer-control versions: every job must end with every record in the print server,
// none of them ever held back for want of room.
#include "foundation/Log.h"
#include "support/LumoJobDriver.h"
#include "support/LumoSimRig.h"
#include "support/TestMachine.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using lumo::test::LumoJobDriver;
using lumo::test::LumoSimRig;
using Json = LumoSimRig::Json;

struct JobCase {
    const char* name;
    int rida;
    const char* lumo;
    int blocks; // RIDA V2: receive blocks; V1: the buffer in messages of the largest size
    const char* v1Field;
    int enginePerSecond; // blocks the printer takes a machine second (0: at once)
    int records;
    size_t payload;
};

void PrintTo(const JobCase& aCase, std::ostream* anOut) {
    *anOut << aCase.name;
}

constexpr int kRecords = 10000;

struct LumoPortJob : testing::TestWithParam<JobCase> {
    LumoPortJob() { lumo::test::UseTimeScale(20); }
};

TEST_P(LumoPortJob, EveryRecordArrives) {
    const JobCase& c = GetParam();
    Zorvik::Util::Log::Instance().SetLevels(1, 0);
    std::random_device seed;
    int start = static_cast<int>(seed() % 256);
    SCOPED_TRACE("received count from " + std::to_string(start));
    Json buffer = {{"received_start", start}, {"blocks_per_s", c.enginePerSecond}};
    if (c.rida == 1) {
        buffer["v1_bytes"] = c.blocks * 65535;
        buffer["v1_field"] = c.v1Field;
    } else {
        buffer["blocks"] = c.blocks;
    }
    LumoSimRig rig;
    ASSERT_TRUE(rig.StartWith(Json{{"rida", c.rida},
                                   {"lumo_version", c.lumo},
                                   {"lumo_protocol", c.lumo},
                                   {"buffer", buffer}}));
    auto port = rig.StartedPort();
    ASSERT_TRUE(port);
    LumoJobDriver monitor(*port, c.lumo[0] == '1');
    LumoJobDriver::Job job;
    job.records = c.records;
    job.payload = c.payload;
    job.statusEvery = 500;
    job.pause = 5;
    size_t position = 0;
    LumoJobDriver::Result result = monitor.PrintSession(job);
    ASSERT_TRUE(result.ok) << result.why;
    EXPECT_TRUE(port->EndDoc());
    Json ended = rig.NextJob(&position);
    ASSERT_FALSE(ended.is_null());
    EXPECT_EQ(ended.value("end", ""), "eoj") << ended.dump();
    EXPECT_EQ(ended.value("records", 0), c.records);
    EXPECT_EQ(ended.value("payload_bytes", uint64_t{0}), result.payloadBytes);
    EXPECT_EQ(ended.value("payload_crc32", ""), result.payloadCrc32);
    EXPECT_EQ(ended.value("stray_bytes", -1), 0);
    EXPECT_EQ(ended.value("room_waits", -1), 0) << ended.dump();
    EXPECT_EQ(ended.value("unreserved_messages", -1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LumoPortJob,
    testing::Values(JobCase{"RidaV2Blocks1", 2, "2.1", 1, "", 0, kRecords, 256},
                    JobCase{"RidaV2Blocks2", 2, "2.1", 2, "", 0, kRecords, 256},
                    JobCase{"RidaV2Blocks16", 2, "2.1", 16, "", 200, kRecords, 256},
                    JobCase{"RidaV2LumoV1Blocks1", 2, "1.0", 1, "", 0, kRecords, 256},
                    JobCase{"RidaV2LumoV1Blocks16", 2, "1.0", 16, "", 200, kRecords, 256},
                    JobCase{"RidaV1Capacity1", 1, "2.1", 1, "capacity", 0, kRecords, 256},
                    JobCase{"RidaV1Capacity2", 1, "2.1", 2, "capacity", 0, kRecords, 256},
                    JobCase{"RidaV1Capacity16", 1, "2.1", 16, "capacity", 200, kRecords, 256},
                    JobCase{"RidaV1Free2", 1, "2.1", 2, "free", 0, kRecords, 256},
                    JobCase{"RidaV1Free16", 1, "2.1", 16, "free", 200, kRecords, 256},
                    JobCase{"RidaV1LumoV1Capacity16", 1, "1.0", 16, "capacity", 200, kRecords, 256},
                    JobCase{"RidaV1LumoV1Free1", 1, "1.0", 1, "free", 0, kRecords, 256},
                    // Records of the largest size through a buffer of a few of them.
                    JobCase{"RidaV1CapacityLarge", 1, "2.1", 3, "capacity", 100, 300, 65000},
                    JobCase{"RidaV1FreeLarge", 1, "2.1", 3, "free", 100, 300, 65000},
                    JobCase{"RidaV2Large", 2, "2.1", 3, "", 100, 300, 65000}),
    [](const testing::TestParamInfo<JobCase>& anInfo) { return std::string(anInfo.param.name); });

} // namespace
