// The libFuzzer entry of the printer-control record walk. It runs on a hosted machine of
// its own in a temporary folder, its clock fast.
#include "lumokit/LumoFuzzMachine.h"
#include "lumowalk/LumoWalkFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumo::fuzz::UseFuzzMachine("lumowalk");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::FuzzLumoWalk(data, size);
    return 0;
}
