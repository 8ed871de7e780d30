// The walk over a packet of printer-control answers under fuzzing: the first byte picks
// the layout (RIDA V2, V1 session, V1 datagram) and the printer's flags, the rest is the
// packet. Aborts when a cached answer is not a whole record of the packet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::fuzz {

void FuzzLumoWalk(const uint8_t* data, size_t size);

} // namespace lumo::fuzz
