// A multi-ring delay line with fractional reads, used for the lookahead (4 rings) and the
// feedback delay (2 rings).
//
// All rings share one write index and two read delays (A and B). Each step the owner writes every
// ring it uses at the write index, reads them, then calls advance() once. A read of delay d is
//
//     d <= 0.0001:  the value written at the write index this step
//     otherwise:    d' = min(d, size - 2), n = floor(d'), f = d' - n,
//                   (1 - f) ring[w - n] + f ring[w - n - 1]     (indices modulo size)
//
// so delay 1 is the previous step's value and delay 1.25 is 0.75 of it plus 0.25 of the one before.
//
// Memory. The rings live interleaved in one anonymous mapping (MAP_NORESERVE) whose pages the
// kernel zeroes on first touch; untouched address space costs nothing. `capacity` is the address
// space per ring, `size` the part in use (both powers of two, size <= capacity, size at least the
// line's floor: MIN_SIZE unless the line was built with a smaller one).
// Only reserve_capacity() maps memory (main thread); reserve() only raises `size` within the
// capacity and so may run on the audio thread: reserve the capacity for the largest oversampling
// factor up front, and raising the factor later neither allocates nor zero-fills. The only cost
// left on the audio thread is the kernel's first-touch fault for each new page (4 KiB, once per
// page; the mapping is advised against transparent huge pages, whose first touch would zero 2 MiB
// at once). Resident memory follows the size in use, not the capacity: at 64x and 48 kHz a 32 s
// ring touches its whole 1 GiB within 32 s, at 1x only 16 MiB. prefault() (main thread) makes the
// start of the part in use resident at once, so that the audio thread takes no first-touch
// faults there; a PageWarmer given memory(), write_offset() and bytes_in_use() keeps the rest
// resident ahead of the write index from another thread.
//
// Clearing is O(1): clear() does not touch the rings. Instead each ring remembers the position of
// its first write since the clear; until the write index has come round to that position again,
// the positions between the write index and it (cyclically, the ones not written since the clear)
// read as 0, exactly as if the ring had been zeroed. A ring not written since the clear reads 0
// everywhere. The watermark assumes what the engine does: once a ring is written after a clear,
// it is written at every step (a ring that is written, read and advanced in step).
// While every ring has been written in lock step since the clear (write_frame over all rings, the
// engine's way), the rings share one watermark and each step checks it once for the whole frame,
// not once per ring; writing single rings falls back to the per-ring bookkeeping.
//
// Growth keeps indices: after size grows from s to s', positions 0 .. s-1 keep their samples and
// s .. s'-1 read as 0 (they were never written: a line never shrinks), the write index and the
// read delays stay.
//
// Threads: the line belongs to one thread at a time (the engine's). The constructor and
// reserve_capacity() run on the main thread (they map memory); everything else is noexcept,
// allocates nothing, makes no system call and may run on the audio thread.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dsp {

// Where a DelayLine gets its ring memory. map answers `bytes` of zero-filled, writable memory
// (or nullptr when it can't be had); unmap gives back a block that map answered, with the same
// byte count. Both may be called only from the thread that owns the line, main thread only.
// Tests inject their own to count or refuse mappings.
struct RingMemory {
    void* context = nullptr;
    void* (*map)(void* context, std::size_t bytes) noexcept = nullptr;
    void (*unmap)(void* context, void* data, std::size_t bytes) noexcept = nullptr;
};

// The default source: mmap(PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE)
// and munmap. Any thread.
RingMemory anonymous_ring_memory() noexcept;

class DelayLine {
public:
    static constexpr std::size_t MAX_RINGS = 4;
    // The usual floor of size and capacity: 2^20 samples per ring.
    static constexpr std::uint64_t MIN_SIZE = std::uint64_t{1} << 20;
    // Room kept beyond a requested sample count: size >= n + SIZE_MARGIN.
    static constexpr std::uint64_t SIZE_MARGIN = 32;

    // Main thread. A line of `rings` rings (1 .. 4; other values count as 4) with capacity and
    // size size_for(0, floor) (the floor, or 32 samples when the floor is smaller), all reads 0,
    // write index 0, both read delays 0. A line whose reads are all short can take a floor
    // below MIN_SIZE and be sized by its reserve calls alone.
    // Throws std::bad_alloc when the memory source can't give that much per ring.
    explicit DelayLine(std::size_t rings = MAX_RINGS, RingMemory memory = anonymous_ring_memory(),
                       std::uint64_t floor = MIN_SIZE);
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;
    // Moves the rings; the moved-from line may only be destroyed or assigned to.
    DelayLine(DelayLine&& other) noexcept;
    DelayLine& operator=(DelayLine&& other) noexcept;

    // The size a request of n samples needs: the smallest power of two that is at least
    // n + SIZE_MARGIN, and at least `floor`. Examples with the floor MIN_SIZE: 0 and 2^20 - 32
    // give 2^20, 1,411,200 gives 2^21, 2^21 - 31 gives 2^22; with the floor 0: 0 gives 32,
    // 960 gives 1024. Any thread.
    static std::uint64_t size_for(std::uint64_t n, std::uint64_t floor = MIN_SIZE) noexcept;

    // Main thread (maps memory). Makes the capacity at least size_for(n, floor()): maps a new
    // block, copies the rings' used part (0 .. size - 1) across unless nothing was written since
    // the last clear, and gives back the old block. Answers true when the capacity suffices
    // afterwards. When the memory can't be had it answers false and the line is left exactly as
    // it was (capacity, size, contents, indices). A request within the capacity does nothing
    // and makes no system call.
    bool reserve_capacity(std::uint64_t n) noexcept;

    // Any owner thread, audio thread included (no memory is mapped). Grows `size` to
    // size_for(n, floor()) when that is larger; a line never shrinks. Answers true when size is
    // at least that afterwards. A request beyond the capacity answers false and changes nothing, so
    // the line keeps working at its old size (callers clamp their delays to size() - 2 anyway).
    bool reserve(std::uint64_t n) noexcept;

    // Main thread (it may take page faults and a system call). Makes the pages of the part in
    // use (positions 0 .. size - 1 of every ring, all rings side by side), up to max_bytes of
    // them, resident now, contents unchanged, so that writing there later takes no first-touch
    // fault. Answers how many bytes from memory() that made resident: 0 when it failed, which
    // leaves the pages to be touched later, as without the call.
    std::size_t prefault(std::size_t max_bytes) noexcept;

    // Both read delays = d clamped to 0 .. size - 2 (NaN gives 0).
    void set_delay(double d) noexcept;
    // Read delay A = a and B = b, each clamped the same way.
    void set_delays(double a, double b) noexcept;

    // O(1): write index 0, both read delays 0, every position reads 0 until written again.
    // Size and capacity stay.
    void clear() noexcept;

    // Stores value at the write index of ring (0 .. rings - 1; other rings are ignored).
    void write(std::size_t ring, double value) noexcept;
    // The interpolated value `delay` samples back on ring (formula above). Positions not written
    // since the last clear, and rings beyond rings - 1, read as 0. A NaN delay reads as 0 delay,
    // an infinite one as size - 2.
    double read(std::size_t ring, double delay) const noexcept;
    // Moves the write index on by one step (modulo size).
    void advance() noexcept;

    // The same for several rings at once: write_frame stores values[r] on ring r, read_frame
    // answers ring r at `delay` in out[r], for r below min(span size, rings). Equal, bit for bit,
    // to per-ring write and read; cheaper, as the position arithmetic is done once.
    void write_frame(std::span<const double> values) noexcept;
    void read_frame(double delay, std::span<double> out) const noexcept;

    // A read delay resolved once for many steps: valid until the line's size changes (reserve).
    // Reading through it gives, bit for bit, what read_frame(delay, ...) gives.
    struct Offset {
        bool now = true;         // delay <= 0.0001: the value written this step
        std::uint64_t whole = 0; // floor(min(delay, size - 2))
        double near_weight = 1.0;
        double far_weight = 0.0;
    };
    Offset offset_for(double delay) const noexcept;

    // write_frame and read_frame with the ring count known to the compiler: the fast paths are
    // for a line of exactly N rings; on another line they act like the span forms, except that
    // read_frame answers 0 for the rings beyond the line's (as read() does).
    template <std::size_t N> void write_frame(const double* values) noexcept;
    template <std::size_t N> void read_frame(const Offset& offset, double* out) const noexcept;

    std::size_t rings() const noexcept { return rings_; }
    std::uint64_t floor() const noexcept { return floor_; }
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t capacity() const noexcept { return capacity_; }
    std::uint64_t write_index() const noexcept { return write_index_; }
    double delay_a() const noexcept { return delay_a_; }
    double delay_b() const noexcept { return delay_b_; }

    // The ring memory as bytes, for keeping it resident from another thread (PageWarmer): where
    // it starts, the address space it spans (the capacity), the bytes of the part in use and
    // the offset of the write index's frame. Frames lie in position order from memory() on.
    void* memory() const noexcept { return data_; }
    std::size_t mapped_bytes() const noexcept { return capacity_ * rings_ * sizeof(double); }
    std::size_t bytes_in_use() const noexcept { return size_ * rings_ * sizeof(double); }
    std::size_t write_offset() const noexcept { return write_index_ * rings_ * sizeof(double); }

private:
    // What a ring holds since the last clear.
    enum class Fill : std::uint8_t {
        NOTHING, // not written since the clear: every position reads 0
        PARTIAL, // written from first_write_ up to the write index; the rest reads 0
        WHOLE,   // every position written since the clear (or never written at all)
    };

    // The rings are interleaved: one position of every ring is one frame of rings_ doubles, so a
    // step's writes share a cache line and the reads of one delay another.
    double& slot(std::size_t ring, std::uint64_t position) const noexcept {
        return data_[position * rings_ + ring];
    }
    // The sample at `position` of ring, or 0 when that position was not written since the clear.
    double at(std::size_t ring, std::uint64_t position) const noexcept;
    // The two positions and the weight of the far one for a delay above 0.0001.
    struct Tap {
        std::uint64_t near;
        std::uint64_t far;
        double frac;
    };
    Tap tap(double delay) const noexcept;
    // d limited to 0 .. size - 2, NaN to 0.
    double clamp_delay(double d) const noexcept;
    // size - 2 as a double. The size is far below 2^63: converted as a signed integer, which
    // baseline x86-64 does in one instruction (an unsigned one takes several).
    double largest_delay() const noexcept {
        return static_cast<double>(static_cast<std::int64_t>(size_) - 2);
    }
    void mark_written(std::size_t ring) noexcept;
    // The bookkeeping of a write_frame over the first n rings while not every ring is whole.
    void note_frame_write(std::size_t n) noexcept;
    // Whether position (of any ring, in lock step) was written since the clear.
    bool lock_step_written(std::uint64_t position) const noexcept;
    void release() noexcept;

    RingMemory memory_;
    double* data_ = nullptr; // capacity_ frames of rings_ doubles
    std::size_t rings_ = 0;
    std::uint64_t floor_ = MIN_SIZE;
    std::uint64_t capacity_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t mask_ = 0;
    std::uint64_t write_index_ = 0;
    double delay_a_ = 0.0;
    double delay_b_ = 0.0;
    Fill fill_[MAX_RINGS] = {Fill::NOTHING, Fill::NOTHING, Fill::NOTHING, Fill::NOTHING};
    std::uint64_t first_write_[MAX_RINGS] = {}; // write index of the first write since the clear
    bool all_whole_ = false;                    // every ring's fill_ is WHOLE
    // Every ring has the same fill_ (and, when PARTIAL, the same first_write_): the rings were
    // written in lock step since the clear, so fill_[0] and first_write_[0] speak for all.
    bool lock_step_ = true;
};

// The per-sample members are inline: the engine calls them up to 64 times per host sample.

inline void DelayLine::mark_written(std::size_t ring) noexcept {
    if (fill_[ring] == Fill::NOTHING) {
        fill_[ring] = Fill::PARTIAL;
        first_write_[ring] = write_index_;
    }
}

inline void DelayLine::write(std::size_t ring, double value) noexcept {
    if (ring >= rings_) {
        return;
    }
    if (!all_whole_) {
        mark_written(ring);
        lock_step_ = lock_step_ && rings_ == 1;
    }
    slot(ring, write_index_) = value;
}

inline void DelayLine::note_frame_write(std::size_t n) noexcept {
    if (lock_step_ && n == rings_) {
        if (fill_[0] == Fill::NOTHING) {
            for (std::size_t r = 0; r < rings_; ++r) {
                fill_[r] = Fill::PARTIAL;
                first_write_[r] = write_index_;
            }
        }
        return;
    }
    for (std::size_t r = 0; r < n; ++r) {
        mark_written(r);
    }
    lock_step_ = false;
}

inline double DelayLine::clamp_delay(double d) const noexcept {
    // Written out rather than std::fmax and std::fmin, which are library calls on baseline
    // x86-64: a NaN delay fails the first test and becomes 0.
    const double low = d > 0.0 ? d : 0.0;
    const double top = largest_delay();
    return low < top ? low : top;
}

inline void DelayLine::set_delay(double d) noexcept {
    delay_a_ = clamp_delay(d);
    delay_b_ = delay_a_;
}

inline void DelayLine::set_delays(double a, double b) noexcept {
    delay_a_ = clamp_delay(a);
    delay_b_ = clamp_delay(b);
}

inline void DelayLine::write_frame(std::span<const double> values) noexcept {
    const std::size_t n = values.size() < rings_ ? values.size() : rings_;
    if (!all_whole_) {
        note_frame_write(n);
    }
    double* frame = &slot(0, write_index_);
    std::size_t r = 0;
    for (; r + 2 <= n; r += 2) {
        _mm_storeu_pd(frame + r, _mm_loadu_pd(&values[r]));
    }
    for (; r < n; ++r) {
        frame[r] = values[r];
    }
}

inline double DelayLine::at(std::size_t ring, std::uint64_t position) const noexcept {
    if (fill_[ring] == Fill::WHOLE) {
        return slot(ring, position);
    }
    if (fill_[ring] == Fill::NOTHING) {
        return 0.0;
    }
    // Not yet written: the positions after the write index and before the first write,
    // cyclically. Growth keeps this right: the positions it adds lie in that stretch and were
    // never written, so they read 0 either way.
    const std::uint64_t after = (position - write_index_ - 1) & mask_;
    const std::uint64_t unwritten = (first_write_[ring] - write_index_ - 1) & mask_;
    return after < unwritten ? 0.0 : slot(ring, position);
}

inline bool DelayLine::lock_step_written(std::uint64_t position) const noexcept {
    if (fill_[0] == Fill::WHOLE) {
        return true;
    }
    if (fill_[0] == Fill::NOTHING) {
        return false;
    }
    const std::uint64_t after = (position - write_index_ - 1) & mask_;
    const std::uint64_t unwritten = (first_write_[0] - write_index_ - 1) & mask_;
    return !(after < unwritten);
}

inline DelayLine::Tap DelayLine::tap(double delay) const noexcept {
    // d lies in (0.0001, size - 2], so truncation is floor (and cheaper than a libm call on
    // baseline x86-64, which has no rounding instruction), and a signed conversion gives it in one
    // instruction. The minimum is written out: delay is never NaN here, so it equals std::fmin
    // without the library call.
    const double top = largest_delay();
    const double d = delay < top ? delay : top;
    const auto whole = static_cast<std::int64_t>(d);
    const auto n = static_cast<std::uint64_t>(whole);
    const std::uint64_t near = (write_index_ + size_ - n) & mask_;
    return Tap{near, (near - 1) & mask_, d - static_cast<double>(whole)};
}

inline double DelayLine::read(std::size_t ring, double delay) const noexcept {
    if (ring >= rings_) {
        return 0.0;
    }
    if (!(delay > 0.0001)) {
        return at(ring, write_index_);
    }
    const Tap t = tap(delay);
    return (1.0 - t.frac) * at(ring, t.near) + t.frac * at(ring, t.far);
}

inline void DelayLine::read_frame(double delay, std::span<double> out) const noexcept {
    const std::size_t n = out.size() < rings_ ? out.size() : rings_;
    if (!(delay > 0.0001)) {
        for (std::size_t r = 0; r < n; ++r) {
            out[r] = at(r, write_index_);
        }
        return;
    }
    const Tap t = tap(delay);
    if (all_whole_ || lock_step_) {
        // One watermark check per tap for all rings; an unwritten position reads as 0.0 exactly
        // as at() answers it.
        const bool near_written = all_whole_ || lock_step_written(t.near);
        const bool far_written = all_whole_ || lock_step_written(t.far);
        const double* near = &slot(0, t.near);
        const double* far = &slot(0, t.far);
        const __m128d keep_near = _mm_castsi128_pd(_mm_set1_epi64x(near_written ? -1 : 0));
        const __m128d keep_far = _mm_castsi128_pd(_mm_set1_epi64x(far_written ? -1 : 0));
        const __m128d w_near = _mm_set1_pd(1.0 - t.frac);
        const __m128d w_far = _mm_set1_pd(t.frac);
        std::size_t r = 0;
        for (; r + 2 <= n; r += 2) {
            const __m128d a = _mm_and_pd(keep_near, _mm_loadu_pd(near + r));
            const __m128d b = _mm_and_pd(keep_far, _mm_loadu_pd(far + r));
            _mm_storeu_pd(&out[r], _mm_add_pd(_mm_mul_pd(w_near, a), _mm_mul_pd(w_far, b)));
        }
        for (; r < n; ++r) {
            const double a = near_written ? near[r] : 0.0;
            const double b = far_written ? far[r] : 0.0;
            out[r] = (1.0 - t.frac) * a + t.frac * b;
        }
        return;
    }
    for (std::size_t r = 0; r < n; ++r) {
        out[r] = (1.0 - t.frac) * at(r, t.near) + t.frac * at(r, t.far);
    }
}

inline DelayLine::Offset DelayLine::offset_for(double delay) const noexcept {
    Offset o;
    if (!(delay > 0.0001)) {
        return o;
    }
    const Tap t = tap(delay);
    o.now = false;
    o.whole = (write_index_ + size_ - t.near) & mask_;
    o.near_weight = 1.0 - t.frac;
    o.far_weight = t.frac;
    return o;
}

template <std::size_t N> inline void DelayLine::write_frame(const double* values) noexcept {
    if (N != rings_) {
        write_frame(std::span<const double>(values, N));
        return;
    }
    if (!all_whole_) {
        note_frame_write(N);
    }
    double* frame = data_ + write_index_ * N;
    for (std::size_t r = 0; r + 2 <= N; r += 2) {
        _mm_storeu_pd(frame + r, _mm_loadu_pd(values + r));
    }
    if (N % 2 != 0) {
        frame[N - 1] = values[N - 1];
    }
}

template <std::size_t N>
inline void DelayLine::read_frame(const Offset& offset, double* out) const noexcept {
    const std::uint64_t near = (write_index_ + size_ - offset.whole) & mask_;
    const std::uint64_t far = (near - 1) & mask_;
    // Both taps written since the clear: always once every ring is whole; in lock step, when
    // the far tap (whole + 1 back) lies within the stretch from the first write up to the
    // write index, that is whole + 1 <= (write index - first write) mod size.
    const bool plain = N == rings_ && !offset.now &&
                       (all_whole_ || (lock_step_ && fill_[0] == Fill::PARTIAL &&
                                       offset.whole < ((write_index_ - first_write_[0]) & mask_)));
    if (!plain) {
        for (std::size_t r = 0; r < N; ++r) {
            out[r] = r >= rings_ ? 0.0
                     : offset.now
                         ? at(r, write_index_)
                         : offset.near_weight * at(r, near) + offset.far_weight * at(r, far);
        }
        return;
    }
    const double* near_frame = data_ + near * N;
    const double* far_frame = data_ + far * N;
    const __m128d w_near = _mm_set1_pd(offset.near_weight);
    const __m128d w_far = _mm_set1_pd(offset.far_weight);
    for (std::size_t r = 0; r + 2 <= N; r += 2) {
        const __m128d a = _mm_loadu_pd(near_frame + r);
        const __m128d b = _mm_loadu_pd(far_frame + r);
        _mm_storeu_pd(out + r, _mm_add_pd(_mm_mul_pd(w_near, a), _mm_mul_pd(w_far, b)));
    }
    if (N % 2 != 0) {
        out[N - 1] = offset.near_weight * near_frame[N - 1] + offset.far_weight * far_frame[N - 1];
    }
}

inline void DelayLine::advance() noexcept {
    write_index_ = (write_index_ + 1) & mask_;
    if (all_whole_) {
        return;
    }
    if (lock_step_) {
        // Back at the rings' first write: every ring has been written since the clear.
        if (fill_[0] == Fill::PARTIAL && first_write_[0] == write_index_) {
            for (std::size_t r = 0; r < rings_; ++r) {
                fill_[r] = Fill::WHOLE;
            }
            all_whole_ = true;
        }
        return;
    }
    // Back at a ring's first write: the whole ring has been written since the clear.
    bool whole = true;
    for (std::size_t r = 0; r < rings_; ++r) {
        if (fill_[r] == Fill::PARTIAL && first_write_[r] == write_index_) {
            fill_[r] = Fill::WHOLE;
        }
        whole = whole && fill_[r] == Fill::WHOLE;
    }
    all_whole_ = whole;
}

} // namespace dsp
