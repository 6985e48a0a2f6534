// Busy regions and the run guard that every host callback running plug-in logic passes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

namespace veska {

// A busy byte and a generation counter, published for a supervising reloading shell. Nothing in
// the library waits on them. Entered with an atomic swap; left with a plain store of 0 followed by
// an atomic increment of the generation.
struct BusyRegion {
    std::atomic<std::uint8_t> busy{0};
    std::atomic<std::uint64_t> generation{0};
};

// Enters a region for its lifetime. Because it is RAII, a failure that unwinds out of a guarded
// body has left every region the body entered before the guard writes its line.
class RegionGuard {
public:
    explicit RegionGuard(BusyRegion& region) noexcept : region_(&region) {
        region.busy.exchange(1, std::memory_order_acq_rel);
    }
    // Enters only when the region is free (compare-and-swap); entered() tells whether it did.
    struct TryEnter {};
    RegionGuard(BusyRegion& region, TryEnter) noexcept {
        std::uint8_t expected = 0;
        if (region.busy.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            region_ = &region;
        }
    }
    ~RegionGuard() { leave(); }
    RegionGuard(const RegionGuard&) = delete;
    RegionGuard& operator=(const RegionGuard&) = delete;

    bool entered() const noexcept { return region_ != nullptr; }

    void leave() noexcept {
        if (region_ != nullptr) {
            region_->busy.store(0, std::memory_order_relaxed);
            region_->generation.fetch_add(1, std::memory_order_acq_rel);
            region_ = nullptr;
        }
    }

private:
    BusyRegion* region_ = nullptr;
};

// Writes text to standard error with one write call (repeated only for a short write), so that
// lines of two threads never mix; the fixed lines of the framework all go through it. Any thread.
void write_stderr(std::string_view text) noexcept;

// The guard's line on standard error, written with one write so lines of two threads never mix:
// "[veska CLAP] panic in <callback> for <type>: <message>". Any thread; allocates.
void report_panic(std::string_view label, std::string_view callback, std::string_view type_name,
                  std::string_view message) noexcept;
// The process callback's form: "[veska CLAP] panic in process() for <type>: <message>".
void report_process_panic(std::string_view label, std::string_view type_name,
                          std::string_view message) noexcept;

// The message of the exception in flight: what() for std::exception, else
// "<non-string panic payload>". Call only inside a catch block.
std::string_view current_panic_message() noexcept;

inline constexpr std::string_view GUARD_LABEL = "CLAP";

// Runs body; a failure is caught, reported with the guard's line and answered with fallback.
template <typename R, typename Body>
R run_guarded(std::string_view callback, std::string_view type_name, R fallback,
              Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        report_panic(GUARD_LABEL, callback, type_name, current_panic_message());
    }
    return fallback;
}

// The same under another label than GUARD_LABEL (the screenshot export reports as
// "[veska screenshot] panic in render for ...").
template <typename R, typename Body>
R run_guarded(std::string_view label, std::string_view callback, std::string_view type_name,
              R fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        report_panic(label, callback, type_name, current_panic_message());
    }
    return fallback;
}

// For callbacks without a result.
template <typename Body>
void run_guarded_void(std::string_view callback, std::string_view type_name, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        report_panic(GUARD_LABEL, callback, type_name, current_panic_message());
    }
}

} // namespace veska
