// The .reg parser under fuzzing: one input through the parser, the hive journal and a
// write-and-read-back round trip. Aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::fuzz {

void FuzzRegFile(const uint8_t* data, size_t size);

} // namespace lumo::fuzz
