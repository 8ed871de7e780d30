// The remote-call stream decoder under fuzzing: one input read as a server reads a call
// (connection code, name, in-data), the in-data taken apart as endpoint functions do, and
// the rest read as a client reads an answer. Aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::fuzz {

void FuzzRpcCall(const uint8_t* data, size_t size);

} // namespace lumo::fuzz
