// The libFuzzer entry of the remote-call stream target.
#include "rpccall/RpcCallFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::FuzzRpcCall(data, size);
    return 0;
}
