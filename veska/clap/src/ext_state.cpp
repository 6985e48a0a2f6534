// The CLAP state extension: save and load of the parameter values as a state envelope, and the
// hand-over of a state loaded while active to the audio thread.

#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"
#include "veska/clap/state_envelope.hpp"

namespace veska {

// Moves parameter values and custom state between the host's streams and the instance. A load
// writes the shared parameters at once, then applies the state to the shell directly when
// inactive, or queues it when active for the audio thread to take. Either way sync_custom_state
// follows apply_state, and a save reads its custom bytes from the custom-state slot.
bool ClapInstance::apply_queued_state(HotShellWrapper& wrapper) noexcept {
    StateQueue::TakenState taken = state_queue_->take();
    if (!taken) {
        return false;
    }
    apply_state(wrapper.params(), *taken);
    wrapper.sync_custom_state();
    return true;
}

void ClapInstance::apply_waiting_state() {
    if (!state_queue_->has_waiting()) {
        return;
    }
    RegionGuard shell_region(shell_->region);
    apply_queued_state(shell_->wrapper);
    state_queue_->collect_retired();
}

bool ClapInstance::save_state(const clap_ostream_t* stream) {
    // The shell is touched here just while inactive, since the audio thread works with it
    // otherwise. An active save therefore writes the custom bytes last placed in the slot, or
    // none.
    if (active_.load(std::memory_order_relaxed) == 0) {
        if (state_queue_->has_waiting()) {
            apply_waiting_state();
        } else if (!custom_state_->read()) {
            // The slot holds nothing yet, so the shell has to supply its custom state before the
            // read below.
            RegionGuard shell_region(shell_->region);
            shell_->wrapper.sync_custom_state();
        }
    }
    const CollectedValues values = params_->collect_values();
    const std::vector<std::uint8_t> custom =
        custom_state_->read().value_or(std::vector<std::uint8_t>{});
    const std::vector<std::uint8_t> bytes =
        StateEnvelope::write(identity_, values.ids, values.values, custom, {});
    return write_stream_bytes(stream, bytes);
}

bool ClapInstance::load_state(const clap_istream_t* stream) {
    const std::optional<std::vector<std::uint8_t>> bytes = read_stream_bytes(stream);
    if (!bytes) {
        return false;
    }
    // Stream and envelope are both read before anything changes, so a state that cannot be read
    // leaves the current values in place.
    std::optional<StateMessage> message = StateEnvelope::read_reporting(*bytes, identity_);
    if (!message) {
        return false;
    }
    apply_loaded_state(std::move(*message));
    return true;
}

void ClapInstance::apply_loaded_state(StateMessage message) {
    for (const auto& [id, value] : message.params) {
        params_->set_plain(id, value);
    }
    // Snapping must follow the new values, so that the smoothers jump to them instead of gliding
    // from the old ones.
    params_->snap_smoothers();
    host_.params_rescan(CLAP_PARAM_RESCAN_VALUES);
    if (active_.load(std::memory_order_relaxed) != 0) {
        // The audio thread applies it again at its next block, so engine and values agree at a
        // block boundary.
        state_queue_->push(std::move(message));
    } else {
        RegionGuard shell_region(shell_->region);
        apply_state(shell_->wrapper.params(), message);
        shell_->wrapper.sync_custom_state();
    }
    // Comes after the branches, with the shell region already released and the parameters already
    // set.
    gui_.state_changed();
}

namespace {

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) noexcept {
    return with_instance_guarded(plugin, "save_state", false,
                                 [&](ClapInstance& self) { return self.save_state(stream); });
}

bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) noexcept {
    return with_instance_guarded(plugin, "load_state", false,
                                 [&](ClapInstance& self) { return self.load_state(stream); });
}

} // namespace

const clap_plugin_state_t STATE_EXTENSION = {state_save, state_load};

} // namespace veska
