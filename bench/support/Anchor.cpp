#include "support/Anchor.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace lumo::bench {

__attribute__((noinline)) void EmptyTarget::Variadic(const char*, ...) {
    asm volatile("" ::: "memory");
}

namespace {
std::atomic<unsigned long long> theAllocations{0};
}

unsigned long long Allocations() {
    return theAllocations.load();
}

} // namespace lumo::bench

void* operator new(size_t size) {
    lumo::bench::theAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
