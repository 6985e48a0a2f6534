/*
 * Owns the storage of a group of delay rings: one block of doubles obtained and returned through
 * the map and unmap callbacks of a RingMemory. Growth takes two steps: reserve_capacity maps a
 * larger block and copies the used part, then reserve widens the size and mask within it without
 * any memory call. The order matters, since reserve refuses a size beyond the capacity. Sizes pass
 * through size_for, so both calls round a request the same way and mask_ is the size minus 1.
 */
#include "dsp/delay_line.hpp"

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "dsp/math.hpp"
#include "veska/core/numeric.hpp"

namespace dsp {

namespace {

void* map_anonymous(void* /*context*/, std::size_t bytes) noexcept {
    // MAP_NORESERVE and demand paging make a large block cost mainly address space: pages read as
    // zero and get physical memory when first written.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, while the callers test for null.
    if (p == MAP_FAILED) {
        return nullptr;
    }
    // Small pages: a first touch on the audio thread then zeroes 4 KiB, not a 2 MiB huge page.
    // Advice only; a kernel without transparent huge pages refuses it harmlessly.
    ::madvise(p, bytes, MADV_NOHUGEPAGE);
    return p;
}

void unmap_anonymous(void* /*context*/, void* data, std::size_t bytes) noexcept {
    ::munmap(data, bytes);
}

// Bytes for `rings` rings of `samples` doubles, or 0 when that does not fit in size_t.
std::size_t ring_bytes(std::size_t rings, std::uint64_t samples) noexcept {
    // Dividing by MAX_RINGS rather than by rings gives one limit under which the product below
    // cannot wrap for any permitted ring count.
    constexpr std::uint64_t limit = SIZE_MAX / sizeof(double) / DelayLine::MAX_RINGS;
    if (samples > limit) {
        return 0;
    }
    return static_cast<std::size_t>(samples) * rings * sizeof(double);
}

} // namespace

// prefault recognises this source by its map function and may then populate pages with madvise.
RingMemory anonymous_ring_memory() noexcept {
    return RingMemory{nullptr, &map_anonymous, &unmap_anonymous};
}

// A ring count outside 1 to MAX_RINGS becomes MAX_RINGS. A missing map callback, a size that does
// not fit and a failed mapping all end in bad_alloc, before the object holds anything.
DelayLine::DelayLine(std::size_t rings, RingMemory memory, std::uint64_t floor)
    : memory_(memory), rings_(rings >= 1 && rings <= MAX_RINGS ? rings : MAX_RINGS), floor_(floor) {
    const std::uint64_t size = size_for(0, floor_);
    const std::size_t bytes = ring_bytes(rings_, size);
    void* p = memory_.map != nullptr && bytes != 0 ? memory_.map(memory_.context, bytes) : nullptr;
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    data_ = static_cast<double*>(p);
    capacity_ = size;
    size_ = size;
    mask_ = size - 1;
}

DelayLine::~DelayLine() {
    release();
}

DelayLine::DelayLine(DelayLine&& other) noexcept
    : memory_(other.memory_), data_(std::exchange(other.data_, nullptr)), rings_(other.rings_),
      floor_(other.floor_), capacity_(std::exchange(other.capacity_, 0)), size_(other.size_),
      mask_(other.mask_), write_index_(other.write_index_), delay_a_(other.delay_a_),
      delay_b_(other.delay_b_) {
    std::memcpy(fill_, other.fill_, sizeof(fill_));
    std::memcpy(first_write_, other.first_write_, sizeof(first_write_));
    all_whole_ = other.all_whole_;
    lock_step_ = other.lock_step_;
}

DelayLine& DelayLine::operator=(DelayLine&& other) noexcept {
    // Without this test a self-assignment would unmap the block it is about to take over.
    if (this != &other) {
        release();
        memory_ = other.memory_;
        data_ = std::exchange(other.data_, nullptr);
        rings_ = other.rings_;
        floor_ = other.floor_;
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = other.size_;
        mask_ = other.mask_;
        write_index_ = other.write_index_;
        delay_a_ = other.delay_a_;
        delay_b_ = other.delay_b_;
        std::memcpy(fill_, other.fill_, sizeof(fill_));
        std::memcpy(first_write_, other.first_write_, sizeof(first_write_));
        all_whole_ = other.all_whole_;
        lock_step_ = other.lock_step_;
    }
    return *this;
}

void DelayLine::release() noexcept {
    if (data_ != nullptr && memory_.unmap != nullptr) {
        // The length comes from capacity_, not size_, because the whole mapping must be returned
        // even if only part is in use.
        memory_.unmap(memory_.context, data_, ring_bytes(rings_, capacity_));
    }
    data_ = nullptr;
    capacity_ = 0;
}

std::uint64_t DelayLine::size_for(std::uint64_t n, std::uint64_t floor) noexcept {
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    // The comparison comes before the addition so that a huge n gives 2^63 instead of wrapping to
    // a small size. Otherwise the larger of the padded n and the floor is rounded up: 5000 against
    // a floor of 1024 gives 8192.
    const std::uint64_t with_margin = n > top - SIZE_MARGIN ? top : n + SIZE_MARGIN;
    return next_power_of_two(with_margin > floor ? with_margin : floor);
}

// On failure the old block and its contents stay as they were. On success size_ and mask_ are
// still unchanged; reserve puts the new room to use.
bool DelayLine::reserve_capacity(std::uint64_t n) noexcept {
    const std::uint64_t wanted = size_for(n, floor_);
    if (wanted <= capacity_) {
        return true;
    }
    const std::size_t bytes = ring_bytes(rings_, wanted);
    if (bytes == 0 || memory_.map == nullptr) {
        return false;
    }
    void* p = memory_.map(memory_.context, bytes);
    if (p == nullptr) {
        return false;
    }
    auto* fresh = static_cast<double*>(p);
    bool anything_written = false;
    for (std::size_t r = 0; r < rings_; ++r) {
        anything_written = anything_written || fill_[r] != Fill::NOTHING;
    }
    if (anything_written) {
        // Only positions 0 .. size - 1 were ever written: the rest of the old block is still
        // untouched. Positions keep their place, so the used part copies as one run.
        std::memcpy(fresh, data_, ring_bytes(rings_, size_));
    }
    if (data_ != nullptr && memory_.unmap != nullptr) {
        memory_.unmap(memory_.context, data_, ring_bytes(rings_, capacity_));
    }
    data_ = fresh;
    capacity_ = wanted;
    return true;
}

std::size_t DelayLine::prefault(std::size_t max_bytes) noexcept {
    const std::size_t in_use = ring_bytes(rings_, size_);
    // A budget that does not cover the used part is rounded down to whole 4 KiB pages: 10000 gives
    // 8192, and anything below 4096 gives 0.
    const std::size_t bytes = in_use < max_bytes ? in_use : max_bytes & ~std::size_t{4095};
    if (data_ == nullptr || bytes == 0) {
        return 0;
    }
    // The default source's blocks are page-aligned anonymous mappings, which the kernel can
    // populate in one call; any other source (or an older kernel) gets each page written with
    // the value it holds.
    if (memory_.map == &map_anonymous && ::madvise(data_, bytes, MADV_POPULATE_WRITE) == 0) {
        return bytes;
    }
    constexpr std::size_t PAGE_VALUES = 4096 / sizeof(double);
    // volatile keeps the compiler from dropping a store of the value just read, and that store is
    // what makes the kernel back the page.
    volatile double* values = data_;
    for (std::size_t i = 0; i < bytes / sizeof(double); i += PAGE_VALUES) {
        values[i] = values[i];
    }
    return bytes;
}

bool DelayLine::reserve(std::uint64_t n) noexcept {
    const std::uint64_t wanted = size_for(n, floor_);
    if (wanted <= size_) {
        return true;
    }
    if (wanted > capacity_) {
        return false;
    }
    size_ = wanted;
    mask_ = wanted - 1;
    return true;
}

// Samples stay in memory and the size is kept, so the cost does not depend on ring length. With
// every ring marked NOTHING, a following reserve_capacity skips its copy.
void DelayLine::clear() noexcept {
    write_index_ = 0;
    delay_a_ = 0.0;
    delay_b_ = 0.0;
    for (auto& f : fill_) {
        f = Fill::NOTHING;
    }
    all_whole_ = false;
    lock_step_ = true;
}

} // namespace dsp
