// What EnumPorts must write, byte for byte, for the two ports "A" and "BB" of the table
// at level 2 into a buffer of exactly 194 bytes: two PORT_INFO_2W records from the start
// (name, monitor and description pointers, port type and reserved zero), then the texts
// in UTF-16, each record's placed downwards from the end. The offsets are written out by
// hand, not computed: they are the layout under test.
#pragma once

#include "winhost/types.h"

#include <vector>

namespace lumo::test {

inline constexpr DWORD kTwoPortsLevelTwoSize = 194;

// The expected bytes when the buffer starts at aBuffer (its pointers point into it).
std::vector<BYTE> TwoPortsAtLevelTwo(const BYTE* aBuffer);

} // namespace lumo::test
