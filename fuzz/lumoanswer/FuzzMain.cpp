// The libFuzzer entry of the request handler's answers. It runs on a hosted machine of its
// own in a temporary folder, its clock fast.
#include "lumoanswer/LumoAnswerFuzz.h"
#include "lumokit/LumoFuzzMachine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumo::fuzz::UseFuzzMachine("lumoanswer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::FuzzLumoAnswer(data, size);
    return 0;
}
