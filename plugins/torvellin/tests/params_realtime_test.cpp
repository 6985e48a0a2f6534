// The audio-thread operations of the parameter set allocate nothing: a counting global operator
// new watches them over many calls with every identifier of the set and some foreign ones.
#include "torvellin/torvellin_params.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* counted_alloc(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(ParamsRealtime, PerEventOperationsDoNotAllocate) {
    torvellin::TorvellinParams params;
    std::vector<std::uint32_t> ids = params.collect_values().ids;
    ids.push_back(0);
    ids.push_back(0x1000000);
    ids.push_back(0xFFFFFFFF);
    std::vector<std::pair<std::uint32_t, double>> pairs;
    for (const std::uint32_t id : ids) {
        pairs.emplace_back(id, 0.5);
    }

    double sink = 0.0;
    allocations.store(0);
    counting.store(true);
    for (int round = 0; round < 1000; ++round) {
        const double x = static_cast<double>(round % 11) / 10.0;
        for (const std::uint32_t id : ids) {
            sink += params.set_normalized(id, x);
            sink += params.set_normalized_get_plain(id, x);
            sink += params.set_normalized_get_normalized(id, x);
            params.set_plain(id, x * 3.0);
            sink += params.get_plain(id).value_or(0.0);
            sink += params.get_normalized(id).value_or(0.0);
        }
        params.restore_values(pairs);
        params.snap_smoothers();
        params.set_sample_rate(48000.0);
        for (veska::FloatParam* p : params.float_records()) {
            sink += p->next_smoothed();
        }
    }
    counting.store(false);
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_TRUE(sink == sink);
}

} // namespace
