// The libFuzzer entry of the datagram dispatch target. It runs on a hosted machine of its
// own in a temporary folder (the printer table keeps its records in the registry).
#include "dispatch/DispatchFuzz.h"
#include "winhost/hosted.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = "/tmp/lumo-fuzz-dispatch-XXXXXX";
    std::string error;
    if (!mkdtemp(folder.data()) || !winhost::hosted::InitMachine(folder + "/machine", {}, &error) ||
        !winhost::hosted::UseMachine(folder + "/machine")) {
        std::fprintf(stderr, "dispatch fuzz: no machine: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::FuzzDispatch(data, size);
    return 0;
}
