// Switches the SSE unit to flush-to-zero and denormals-are-zero for its lifetime and restores the
// caller's control word on every exit, also when the guarded call fails: the host's audio thread
// must never keep our mode. Audio thread; two register accesses, nothing else.
#pragma once

#include <xmmintrin.h>

namespace veska {

class DenormalGuard {
public:
    static constexpr unsigned FTZ = 0x8000;
    static constexpr unsigned DAZ = 0x0040;

    DenormalGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FTZ | DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned saved_;
};

} // namespace veska
