// The CLAP preset-load extension: a preset file's envelope applied like a state load, then the
// host told that the preset was loaded. Main thread.

#include <optional>
#include <vector>

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"
#include "veska/clap/preset_store.hpp"
#include "veska/clap/state_envelope.hpp"

namespace veska {

// Every failure is the answer false; nothing but the envelope's own lines reaches standard error
// and the host's on_error is never called.
bool ClapInstance::load_preset(std::uint32_t location_kind, const char* location,
                               const char* load_key) {
    if (location_kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr ||
        !is_valid_utf8(location)) {
        return false;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = read_preset_bytes(location);
    if (!bytes) {
        return false;
    }
    const std::optional<ParsedPreset> parsed = parse_preset(*bytes);
    if (!parsed) {
        return false;
    }
    std::optional<StateMessage> message =
        StateEnvelope::read_reporting(parsed->envelope, identity_);
    if (!message) {
        return false;
    }
    // A preset changes values the host did not set, so the host must re-read them, as after a
    // state load; otherwise it keeps showing the values from before the preset.
    apply_loaded_state(std::move(*message));
    host_.preset_loaded(CLAP_PRESET_DISCOVERY_LOCATION_FILE, location, load_key);
    return true;
}

namespace {

bool preset_from_location(const clap_plugin_t* plugin, std::uint32_t location_kind,
                          const char* location, const char* load_key) noexcept {
    return with_instance_guarded(plugin, "preset_load", false, [&](ClapInstance& self) {
        return self.load_preset(location_kind, location, load_key);
    });
}

} // namespace

const clap_plugin_preset_load_t PRESET_LOAD_EXTENSION = {preset_from_location};

} // namespace veska
