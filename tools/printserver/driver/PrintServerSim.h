// What the simulator's own tests share: a fixture that runs one simulator for a test
// and ends it cleanly, and the bytes the tests build by hand.
#pragma once

#include "LumoClient.h"
#include "SimProcess.h"
#include "WireClient.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace lumo::printserver {

Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);
// The hardware address the simulator reports: 02 00 and the four address bytes.
Bytes MacOf(const std::string& addr);
// As zlib computes it, in 8 lower-case hex digits.
std::string Crc32Of(const Bytes& data);
Bytes Pattern(size_t n, uint8_t seed);
// 22 (or 00 for V1), kind, 16-bit length, data.
Bytes PrintMessage(uint8_t code, uint8_t kind, const Bytes& data);
// One Lumo print-data record (code 0xC080, length with the header) of these bytes.
Bytes PrintRecord(const Bytes& payload);

class PrintServerSim : public ::testing::Test {
protected:
    using Json = SimProcess::Json;

    void SetUp() override;
    // Every simulator ends cleanly: exit code 0, which a sanitizer's report would spoil.
    void TearDown() override;

    void Start(std::vector<std::string> args);
    // A config file of these settings, in a folder of the test's own.
    std::string Config(const Json& config);
    // A command that must succeed; its reply.
    Json Ok(const Json& command);
    // The next event of a kind (and server, and UDP client port: other tests in the
    // same network ping by broadcast too), after the position, which moves past it.
    Json Next(const std::string& ev, size_t* position, int srv = -1, int port = -1);
    // The client connected to a server's print session, with the unit reserved.
    testing::AssertionResult Reserved(LumoClient& client, size_t server = 0);

    SimProcess mySim;
};

} // namespace lumo::printserver
