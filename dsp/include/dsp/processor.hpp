// What this processor (and system) runs beyond the x86-64 baseline, for the code paths that use
// wider vectors where they can. Each answer is what the compiler's runtime found (cpuid, and
// xgetbv for whether the system saves the wide registers) when the library was loaded; nothing
// here runs before that. Any thread.
#pragma once

namespace dsp {

// AVX: four-double vectors of floating-point arithmetic.
bool processor_has_avx() noexcept;

// AVX2: the same vectors' integer operations as well.
bool processor_has_avx2() noexcept;

} // namespace dsp
