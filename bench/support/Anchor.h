// Anchors: the cheapest thing the measured path could do, in another translation unit
// so that the compiler cannot see through the call.
#pragma once

namespace lumo::bench {

struct EmptyTarget {
    virtual ~EmptyTarget() = default;
    void Variadic(const char* format, ...);
};

// Counts calls of operator new in this process (for "allocates nothing" checks).
unsigned long long Allocations();

} // namespace lumo::bench
