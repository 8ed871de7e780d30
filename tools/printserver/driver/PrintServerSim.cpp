#include "PrintServerSim.h"

#include "support/PrivateNetwork.h"
#include "support/TestMachine.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <zlib.h>

namespace lumo::printserver {

using namespace std::chrono_literals;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes MacOf(const std::string& addr) {
    in_addr a{};
    inet_pton(AF_INET, addr.c_str(), &a);
    auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
    return {0x02, 0x00, b[0], b[1], b[2], b[3]};
}

std::string Crc32Of(const Bytes& data) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08lx", crc32(0L, data.data(), static_cast<uInt>(data.size())));
    return buf;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

Bytes PrintMessage(uint8_t code, uint8_t kind, const Bytes& data) {
    Bytes out = {code, kind, static_cast<uint8_t>(data.size() & 0xFF),
                 static_cast<uint8_t>(data.size() >> 8)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes PrintRecord(const Bytes& payload) {
    size_t length = payload.size() + 4;
    Bytes out = {0x80, 0xC0, static_cast<uint8_t>(length & 0xFF),
                 static_cast<uint8_t>(length >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void PrintServerSim::SetUp() {
    ASSERT_TRUE(lumo::test::RequirePrivateNetwork()); // these tests send broadcasts
}

void PrintServerSim::TearDown() {
    if (mySim.Pid() > 0) {
        EXPECT_EQ(mySim.Stop(), 0) << mySim.Stderr();
    }
}

void PrintServerSim::Start(std::vector<std::string> args) {
    std::string error;
    ASSERT_TRUE(mySim.Start(args, &error)) << error;
}

std::string PrintServerSim::Config(const Json& config) {
    std::string path = lumo::test::MakeTempFolder("ps") + "/servers.json";
    std::ofstream(path) << config.dump();
    return path;
}

PrintServerSim::Json PrintServerSim::Ok(const Json& command) {
    Json reply = mySim.Command(command);
    EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    return reply;
}

PrintServerSim::Json PrintServerSim::Next(const std::string& ev, size_t* position, int srv,
                                          int port) {
    std::string suffix = ":" + std::to_string(port);
    auto mine = [&](const Json& e, const char* key) {
        if (!e.contains(key) || !e[key].is_string())
            return false;
        const std::string& v = e[key].get_ref<const std::string&>();
        return v.size() >= suffix.size() &&
               v.compare(v.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return mySim.WaitFor(
        [&](const Json& e) {
            return e.value("ev", "") == ev && (srv < 0 || e.value("srv", -1) == srv) &&
                   (port < 0 || mine(e, "from") || mine(e, "to"));
        },
        10s, position);
}

testing::AssertionResult PrintServerSim::Reserved(LumoClient& client, size_t server) {
    if (int error = client.Connect(mySim.Address(server)); error != 0)
        return testing::AssertionFailure() << "connect failed: errno " << error;
    if (uint8_t status = client.Reserve(); status != 0)
        return testing::AssertionFailure() << "reserve unit answered " << int(status);
    return testing::AssertionSuccess();
}

} // namespace lumo::printserver
