#include "veska/clap/entry.hpp"

namespace veska {

const void* preset_discovery_factory() noexcept { return nullptr; }

} // namespace veska
