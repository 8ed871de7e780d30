// RIDA datagram validation and decoding under fuzzing: one input as a received datagram
// (and as a print-session message) through Validate and every reader of the packet.
// Aborts when a reader hands out bytes outside those received.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::fuzz {

void FuzzRidaDatagram(const uint8_t* data, size_t size);

} // namespace lumo::fuzz
