#include "lumokit/LumoFuzzMachine.h"

#include "winhost/hosted.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumo::fuzz {
namespace {

std::string theFolder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(theFolder, ec);
}

} // namespace

void UseFuzzMachine(const char* aTarget) {
    theFolder = std::string("/tmp/lumo-fuzz-") + aTarget + "-XXXXXX";
    winhost::hosted::MachineConfig config;
    config.timeScale = 1000;
    std::string error;
    if (!mkdtemp(theFolder.data()) ||
        !winhost::hosted::InitMachine(theFolder + "/machine", config, &error) ||
        !winhost::hosted::UseMachine(theFolder + "/machine")) {
        std::fprintf(stderr, "%s fuzz: no machine: %s\n", aTarget, error.c_str());
        std::abort();
    }
    std::atexit(RemoveFolder);
}

} // namespace lumo::fuzz
