// Placeholder bridges to the state queue and the edit queue until those land.
#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

bool ClapInstance::apply_queued_state(HotShellWrapper&) noexcept { return false; }
void ClapInstance::drain_edits(const clap_output_events_t*) noexcept {}
void apply_waiting_state(ClapInstance&) {}

} // namespace veska
