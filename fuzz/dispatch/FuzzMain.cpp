// The libFuzzer entry of the datagram dispatch target. It runs on a hosted machine of its
// own in a temporary folder (the printer table keeps its records in the registry).
#include "dispatch/DispatchFuzz.h"
#include "winhost/hosted.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string theFolder = "/tmp/lumo-fuzz-dispatch-XXXXXX";

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(theFolder, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!mkdtemp(theFolder.data()) ||
        !winhost::hosted::InitMachine(theFolder + "/machine", {}, &error) ||
        !winhost::hosted::UseMachine(theFolder + "/machine")) {
        std::fprintf(stderr, "dispatch fuzz: no machine: %s\n", error.c_str());
        std::abort();
    }
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::FuzzDispatch(data, size);
    return 0;
}
