// The module steps built for AVX2 (engine_step.hpp). Only run_host_sample_avx2 is built for it:
// the inline functions of the headers keep their baseline build wherever GCC emits them, so no
// AVX2 instruction reaches a processor without it unless Engine::wide_steps chose this function.
#include "engine_step.hpp"

// The step templates are instantiated here, at the end of the unit, outside the header's own
// silencing of GCC's note on passing four-lane values (see engine_step.hpp).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace torvellin {

// Flattened: GCC does not inline the functions the steps call (the exp and tanh pairs, the delay
// lines' reads) into a function built for other instructions than theirs by itself, and a call
// in the middle of a step costs more than the wider vectors save.
[[gnu::flatten]] void Engine::run_host_sample_avx2(const Block& b, std::size_t first,
                                                   std::size_t last) noexcept {
    run_host_sample<true>(b, first, last);
}

} // namespace torvellin
