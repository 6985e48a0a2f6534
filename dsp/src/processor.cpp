/*
 * Asks the CPU it runs on, not the build flags, about AVX and AVX2.
 */
#include "dsp/processor.hpp"

namespace dsp {

bool processor_has_avx() noexcept {
    return __builtin_cpu_supports("avx") != 0;
}

bool processor_has_avx2() noexcept {
    return __builtin_cpu_supports("avx2") != 0;
}

} // namespace dsp
