// Counts global allocations while armed. Include in exactly one test file of a binary: it
// replaces the global operator new and delete for the whole process, the dlopened plug-in
// included (the test binary exports them, so the plug-in's calls resolve here).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace e2e {

inline std::atomic<bool> g_counting{false};
inline std::atomic<long> g_allocations{0};

// Counts the allocations made between construction and count().
class AllocationCounter {
public:
    AllocationCounter() {
        g_allocations.store(0);
        g_counting.store(true);
    }
    ~AllocationCounter() { g_counting.store(false); }
    long count() const { return g_allocations.load(); }
};

} // namespace e2e

// The replacements pair malloc with free on purpose; GCC cannot see that they are the pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (e2e::g_counting.load(std::memory_order_relaxed)) {
        e2e::g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#pragma GCC diagnostic pop
