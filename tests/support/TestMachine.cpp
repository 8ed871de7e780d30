#include "support/TestMachine.h"

#include "winhost/clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

namespace lumo::test {
namespace {

std::string theRoot; // temporary folder of this process
std::string theMachine;

std::string MakeRoot() {
    const char* base = std::getenv("LUMO_TEST_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumo-test-XXXXXX";
    std::string buf = pattern;
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot create " + pattern);
    return buf;
}

// Removes the test's folders when the process ends normally; a failed test keeps them
// when LUMO_TEST_KEEP is set, for a look afterwards.
struct Cleanup {
    ~Cleanup() {
        if (!theRoot.empty() && !std::getenv("LUMO_TEST_KEEP")) {
            std::error_code ec;
            std::filesystem::remove_all(theRoot, ec);
        }
    }
} theCleanup;

} // namespace

void SetUpTestMachine() {
    theRoot = MakeRoot();
    theMachine = theRoot + "/machine";
    winhost::hosted::MachineConfig config;
    std::string error;
    if (!winhost::hosted::InitMachine(theMachine, config, &error))
        throw std::runtime_error(error);
    winhost::hosted::UseMachine(theMachine);
}

const std::string& MachineFolder() {
    return theMachine;
}

std::string MakeTempFolder(const std::string& name) {
    std::string path = theRoot + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

void ConfigureMachine(const winhost::hosted::MachineConfig& configIn) {
    // Scaled calendar time runs from the anchor on; without one it would not be scaled.
    winhost::hosted::MachineConfig config = configIn;
    if (config.timeAnchor == 0)
        config.timeAnchor = static_cast<LONGLONG>(std::time(nullptr));
    std::string error;
    if (!winhost::hosted::WriteConfig(theMachine, config, &error))
        throw std::runtime_error(error);
}

void UseTimeScale(double scale) {
    winhost::hosted::MachineConfig config;
    config.timeScale = scale;
    ConfigureMachine(config);
}

void UseTickCountWrappingIn(double scale, DWORD machineMilliseconds) {
    winhost::hosted::MachineConfig config;
    config.timeScale = scale;
    config.tickOffset = winhost::hosted::TickOffsetReaching(0u - machineMilliseconds, scale);
    ConfigureMachine(config);
}

bool SleepUntilTicksBeforeWrap(DWORD machineMilliseconds) {
    constexpr DWORD kStep = 50;
    for (int i = 0; i < 2000; ++i) {
        DWORD untilWrap = 0u - winhost::GetTickCount();
        if (untilWrap <= machineMilliseconds)
            return true;
        winhost::Sleep(std::min(kStep, untilWrap - machineMilliseconds));
    }
    return false;
}

void WriteHostsFile(const std::string& lines) {
    std::ofstream(theMachine + "/drive_c/Windows/System32/drivers/etc/hosts",
                  std::ios::binary | std::ios::trunc)
        << lines;
}

void UseTimeZone(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

} // namespace lumo::test
