// Placeholder bridges to the state queue and the edit queue until those land.
#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

void ClapInstance::drain_edits(const clap_output_events_t*) noexcept {}
void ClapInstance::editor_state_changed() {}

} // namespace veska
