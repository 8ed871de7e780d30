// The libFuzzer entry of the RIDA datagram target.
#include "rida/RidaDatagramFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::FuzzRidaDatagram(data, size);
    return 0;
}
