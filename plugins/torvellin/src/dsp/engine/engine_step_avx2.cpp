// The module steps built for AVX2 (step_order.hpp). Only run_host_sample_avx2 is built for it:
// the inline functions of the headers keep their baseline build wherever GCC emits them, so no
// AVX2 instruction reaches a processor without it unless Engine::wide_steps chose this function.
// Why it is flattened: the engine's README.
#include "step_order.hpp"

// The step templates are instantiated here, at the end of the unit, outside the headers' own
// silencing of GCC's note on passing four-lane values (see module_step.hpp).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace torvellin {

[[gnu::flatten]] void Engine::run_host_sample_avx2(const Block& b, std::size_t first,
                                                   std::size_t last) noexcept {
    run_host_sample<true>(b, first, last);
}

} // namespace torvellin
