#include "dsp/page_warmer.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>

namespace dsp {

namespace {

constexpr std::size_t PAGE = 4096;
// One system call's worth: short enough (well under a millisecond) that the thread never holds a
// core for long, and that stop() never waits long for it.
constexpr std::size_t CHUNK = std::size_t{2} << 20;

std::size_t page_floor(std::size_t n) noexcept {
    return n & ~(PAGE - 1);
}

std::size_t page_ceil(std::size_t n) noexcept {
    return n > SIZE_MAX - (PAGE - 1) ? page_floor(SIZE_MAX) : page_floor(n + PAGE - 1);
}

// Makes the pages resident without changing what they hold; false when the kernel can't.
bool populate(std::byte* data, std::size_t bytes) noexcept {
    for (;;) {
        if (::madvise(data, bytes, MADV_POPULATE_WRITE) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

PageWarmer::~PageWarmer() {
    stop();
}

bool PageWarmer::start(void* data, std::size_t bytes, std::size_t resident) noexcept {
    stop();
    const std::size_t done = page_floor(std::min(resident, bytes));
    resident_.store(done, std::memory_order_relaxed);
    position_.store(0, std::memory_order_relaxed);
    end_.store(0, std::memory_order_relaxed);
    if (data == nullptr || reinterpret_cast<std::uintptr_t>(data) % PAGE != 0 ||
        page_floor(bytes) <= done) {
        return false;
    }
    stopping_ = false;
    try {
        thread_ = std::thread([this, data, bytes] { run(static_cast<std::byte*>(data), bytes); });
    } catch (const std::exception&) {
        // No thread: the writer takes its own page faults, as without a warmer.
        return false;
    }
    return true;
}

void PageWarmer::stop() noexcept {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PageWarmer::run(std::byte* data, std::size_t bytes) noexcept {
    // Only on a core with nothing else to do: on the writer's core the warmer must not take time
    // from it, and a warmer that never gets to run leaves the writer to fault its pages in
    // itself, as without one. Lowering one's own priority needs no privilege; a refusal changes
    // nothing else.
    sched_param idle{};
    idle.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle);
    const std::size_t all = page_floor(bytes);
    std::size_t done = resident_.load(std::memory_order_relaxed);
    // Idle wake-ups space out (a session of many instances, most of them at 1x, would otherwise
    // wake the machine thousands of times a second for nothing), but never beyond what AHEAD
    // covers at the fastest write rate.
    std::chrono::milliseconds wait = POLL;
    std::unique_lock lock(mutex_);
    while (!stopping_ && done < all) {
        const std::size_t position = position_.load(std::memory_order_relaxed);
        const std::size_t end = page_floor(std::min(end_.load(std::memory_order_relaxed), all));
        const std::size_t want =
            std::min(page_ceil(position > SIZE_MAX - AHEAD ? SIZE_MAX : position + AHEAD), end);
        if (want > done) {
            const std::size_t chunk = std::min(want - done, CHUNK);
            lock.unlock();
            const bool ok = populate(data + done, chunk);
            lock.lock();
            if (!ok) {
                return;
            }
            done += chunk;
            resident_.store(done, std::memory_order_relaxed);
            wait = POLL;
            continue;
        }
        wake_.wait_for(lock, wait, [this] { return stopping_; });
        wait = std::min(wait * 2, IDLE_POLL);
    }
}

} // namespace dsp
