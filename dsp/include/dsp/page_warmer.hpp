// Makes the pages of a memory block resident a little ahead of the position its writer has
// reached, from a thread of its own, so that a writer going through fresh memory in order (a
// delay ring on its first lap) takes no first-touch page faults.
//
// The writer publishes where it is and where the part in use ends (wait-free, no system call;
// the audio thread may do it). The warmer thread runs at idle priority (SCHED_IDLE), wakes every
// POLL (spacing out to IDLE_POLL while it finds nothing to do), makes the pages from what it has
// done so far up to AHEAD bytes past the published position resident, never past the published
// end, and goes back to sleep. It asks the kernel to populate the pages (MADV_POPULATE_WRITE),
// which never changes what the memory holds, so it may run while the writer writes. Where the
// kernel cannot (before Linux 5.14, or out of memory), or the warmer never gets a core, the
// writer takes the faults itself, as it would without a warmer. The thread ends once the whole
// block is resident, or at stop().
//
// Threads: start() and stop() on the owner's main thread; publish() from the writer; the block
// must stay mapped until stop() has returned (the destructor stops).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace dsp {

class PageWarmer {
public:
    // AHEAD over IDLE_POLL is 320 MiB/s, more than the feedback line's write rate at 64x and
    // 192 kHz (196 MB/s).
    static constexpr std::size_t AHEAD = std::size_t{32} << 20;
    static constexpr std::chrono::milliseconds POLL{25};
    static constexpr std::chrono::milliseconds IDLE_POLL{100};

    PageWarmer() = default;
    ~PageWarmer();
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // Stops a running warmer, then keeps [data, data + bytes) resident ahead of the writer; the
    // first `resident` bytes already are. data must be page-aligned. The published position and
    // end start at 0. Answers false, with nothing running, when there is nothing to do or no
    // thread could be started.
    bool start(void* data, std::size_t bytes, std::size_t resident) noexcept;
    // Stops the thread and waits for it; nothing happens when none runs.
    void stop() noexcept;

    // Wait-free: the writer's position and the end of the part in use, in bytes from data.
    void publish(std::size_t position, std::size_t end) noexcept {
        position_.store(position, std::memory_order_relaxed);
        end_.store(end, std::memory_order_relaxed);
    }

    // The bytes from data made resident so far (what start was told, then the warmer's work).
    std::size_t resident() const noexcept { return resident_.load(std::memory_order_relaxed); }

private:
    void run(std::byte* data, std::size_t bytes) noexcept;

    std::atomic<std::size_t> position_{0};
    std::atomic<std::size_t> end_{0};
    std::atomic<std::size_t> resident_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false; // guarded by mutex_
    std::thread thread_;
};

} // namespace dsp
