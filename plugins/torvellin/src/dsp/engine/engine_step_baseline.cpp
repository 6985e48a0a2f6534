// The baseline build of run_level_modulated_steps (engine_step.hpp), in a unit of its own: built
// in process's unit, it changes what GCC inlines and duplicates there, and the default settings'
// step at 1x comes out several percent slower.
#include "engine_step.hpp"

namespace torvellin {

void Engine::run_level_modulated_steps_baseline(const Block& b, std::size_t first,
                                                std::size_t last) noexcept {
    run_level_modulated_steps<false>(b, first, last);
}

} // namespace torvellin
