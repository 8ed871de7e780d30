// Datagram dispatch under fuzzing: one input is a run of datagrams, each from one of a
// few senders, handed to a dispatcher as its listening loop would (validated first) with
// the printer table, the status-response seam and the device response behind it.
// Aborts when a promise breaks: bytes handed on from outside the datagram, a table beyond
// its bound, a record under another identity than its sender's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::fuzz {

void FuzzDispatch(const uint8_t* data, size_t size);

} // namespace lumo::fuzz
