#pragma once
// Counts heap allocations by replacing the global operator new. Include it from exactly one
// file of a benchmark program; read g_allocations around the measured loop.
#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free; g++ cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

inline std::atomic<long> g_allocations{0};

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
