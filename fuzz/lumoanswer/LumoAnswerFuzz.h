// The request handler's answers under fuzzing: what the language monitor gets for any
// request, in any state of the printer, from any answer of the printer (cached before,
// or given when asked), with or without a pending printer error. Aborts when an answer
// is written beyond its own length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::fuzz {

void FuzzLumoAnswer(const uint8_t* data, size_t size);

} // namespace lumo::fuzz
