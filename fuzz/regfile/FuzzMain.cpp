// The libFuzzer entry of the .reg parser target.
#include "regfile/RegFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::FuzzRegFile(data, size);
    return 0;
}
