// Flush-to-zero and denormals-are-zero for the lifetime of a scope: the SSE control and status
// register's FTZ (0x8000) and DAZ (0x0040) bits are ored in on entry and the caller's register is
// put back on every exit. Audio thread; no system call.
#pragma once

#include <xmmintrin.h>

namespace torvellin {

class DenormalGuard {
public:
    static constexpr unsigned int FLUSH_BITS = 0x8040;

    DenormalGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FLUSH_BITS); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned int saved_;
};

} // namespace torvellin
