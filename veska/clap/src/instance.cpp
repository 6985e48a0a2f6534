/*
 * Builds one plug-in instance, hands the host a C record of function pointers for it, and runs its
 * life outside the audio path. Each trampoline that needs the instance finds it again through
 * plugin_data. The engine and parameters live in a shell slot with its own region, while sample
 * rate, block size and note bitmaps belong to the instance's region. Latency and value changes
 * found elsewhere are left in atomic flags, which on_main_thread() turns into host requests.
 */
#include "veska/clap/instance.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "veska/clap/extensions.hpp"
#include "veska/core/fnv1a.hpp"

namespace veska {

// --- plug-in wrapper ------------------------------------------------------------------------

HotShellWrapper::HotShellWrapper(PluginParts parts,
                                 std::optional<std::vector<BackgroundEntry>> background)
    : params_(std::move(parts.params)), meters_(MeterSlots::create()),
      custom_state_(std::make_shared<CustomStateSlot>(256)),
      background_entries_(std::move(background)), engine_(std::move(parts.engine)) {
    // The task pool starts only when there is at least one background entry; an absent list and an
    // empty one are treated alike.
    if (background_entries_ && !background_entries_->empty()) {
        TaskPool::start();
    }
    sync_custom_state();
}

void HotShellWrapper::sync_custom_state() noexcept {
    // The flag drops only after a successful clear. A failed try leaves it set, and process()
    // tries again after the next engine call, so nothing here waits.
    if (custom_state_sync_ && custom_state_->try_clear_primary()) {
        custom_state_sync_ = false;
    }
}

// --- trampolines ----------------------------------------------------------------------------

namespace {

bool plugin_init(const clap_plugin_t* plugin) noexcept {
    return with_instance_guarded(plugin, "init", false,
                                 [](ClapInstance& self) { return self.init(); });
}

void plugin_destroy(const clap_plugin_t* plugin) noexcept {
    // A null record, or one without plugin_data, gives a null pointer here, and deleting that does
    // nothing.
    delete ClapInstance::from(plugin);
}

bool plugin_activate(const clap_plugin_t* plugin, double sample_rate, std::uint32_t /*min*/,
                     std::uint32_t max_frames) noexcept {
    return with_instance_guarded(plugin, "activate", false, [&](ClapInstance& self) {
        return self.activate(sample_rate, max_frames);
    });
}

void plugin_deactivate(const clap_plugin_t* plugin) noexcept {
    with_instance_guarded(plugin, "deactivate", [](ClapInstance& self) { self.deactivate(); });
}

bool plugin_start_processing(const clap_plugin_t*) noexcept {
    return true;
}

void plugin_stop_processing(const clap_plugin_t*) noexcept {}

void plugin_reset(const clap_plugin_t* plugin) noexcept {
    with_instance_guarded(plugin, "reset", [](ClapInstance& self) { self.reset(); });
}

const void* plugin_get_extension(const clap_plugin_t* plugin, const char* id) noexcept {
    return with_instance(plugin, static_cast<const void*>(nullptr),
                         [&](const ClapInstance& self) { return self.get_extension(id); });
}

void plugin_on_main_thread(const clap_plugin_t* plugin) noexcept {
    if (ClapInstance* self = ClapInstance::from(plugin)) {
        self->on_main_thread();
    }
}

} // namespace

// --- instance -------------------------------------------------------------------------------

ClapInstance* ClapInstance::from(const clap_plugin_t* plugin) noexcept {
    // plugin_data is the only link from the C record back to the object, so both pointers are
    // tested before the cast.
    if (plugin == nullptr || plugin->plugin_data == nullptr) {
        return nullptr;
    }
    return static_cast<ClapInstance*>(plugin->plugin_data);
}

ClapInstance::ClapInstance(const PluginExport& plugin, const clap_host_t* host,
                           const clap_plugin_descriptor_t* descriptor)
    : plugin_export_(plugin), info_(plugin.info), host_(host),
      input_events_(EventList::DEFAULT_CAPACITY), output_events_(EventList::DEFAULT_CAPACITY),
      block_events_(EventList::DEFAULT_CAPACITY),
      gui_(plugin.editor_builder, host_, plugin.wrapper_type_name) {
    PluginParts parts = plugin.create();
    // Throwing here leaves no half-built instance behind: the C record has not been filled in yet,
    // and the members built so far are destroyed by the language.
    if (!parts.params || !parts.engine) {
        throw std::logic_error("plug-in create returned no parameter set or engine");
    }
    FourCC::make(info_.au_subtype);
    FourCC::make(info_.au_type);
    FourCC::make(info_.au_manufacturer);
    param_infos_ = parts.params->param_infos();

    // The totals are the largest of any layout, taken separately for each direction. Layouts of 2
    // in / 6 out and 4 in / 2 out give 4 and 6, so the scratch space covers whichever layout is
    // selected.
    for (const BusLayout& layout : plugin.bus_layouts) {
        input_channel_total_ = std::max(input_channel_total_, layout.input_channels());
        output_channel_total_ = std::max(output_channel_total_, layout.output_channels());
    }

    // Must be read before the next line, which moves the engine out of parts.
    const std::uint32_t initial_latency = parts.engine->latency();
    shell_ = std::make_shared<ShellSlot>(HotShellWrapper(std::move(parts), std::nullopt));
    // These are shared holders of the wrapper's own parts, so an edit through params_ reaches the
    // set the engine is given.
    params_ = shell_->wrapper.shared_params();
    meters_ = shell_->wrapper.meters();
    custom_state_ = shell_->wrapper.custom_state();

    values_changed_ = std::make_shared<std::atomic<bool>>(false);
    transport_ = std::make_shared<TransportCell>();
    state_queue_ = std::make_shared<StateQueue>();
    edit_queue_ = std::make_shared<EditQueue>();
    // There is at least one bitmap even when the plug-in declares no note input port.
    note_bitmaps_.resize(std::max<std::size_t>(1, info_.note_input_ports));
    for (auto& bitmap : note_bitmaps_) {
        bitmap.fill(0);
    }

    input_channels_.reserve(input_channel_total_);
    output_channels_.reserve(output_channel_total_);
    input_scratch_.reserve(input_channel_total_);
    output_scratch_.reserve(output_channel_total_);
    output_views_.reserve(output_channel_total_);

    identity_ = fnv1a64(info_.id);
    latency_.store(initial_latency, std::memory_order_relaxed);

    plugin_.desc = descriptor;
    // The record stores a raw pointer to this object, so the instance must keep its address for as
    // long as the host holds the record.
    plugin_.plugin_data = this;
    plugin_.init = plugin_init;
    plugin_.destroy = plugin_destroy;
    plugin_.activate = plugin_activate;
    plugin_.deactivate = plugin_deactivate;
    plugin_.start_processing = plugin_start_processing;
    plugin_.stop_processing = plugin_stop_processing;
    plugin_.reset = plugin_reset;
    plugin_.process = plugin_process;
    plugin_.get_extension = plugin_get_extension;
    plugin_.on_main_thread = plugin_on_main_thread;
}

ClapInstance::~ClapInstance() {
    // The shell goes first: with it the wrapper and the engine. Every shared part then goes away
    // when its last holder (an editor context, say) releases it.
    shell_.reset();
    params_.reset();
    meters_.reset();
    custom_state_.reset();
    // An editor the host did not destroy is dropped without Editor::close; dropping it ends its
    // window (and so every use of its context) while the queues below are still alive.
    gui_.drop_editor();
    edit_queue_.reset();
}

bool ClapInstance::init() {
    {
        // The region ends with this block, before host_.init() calls into the host, so the lookups
        // there run without the shell held.
        RegionGuard shell_region(shell_->region);
        param_infos_ = shell_->wrapper.params().param_infos();
    }
    host_.init();
    return true;
}

void ClapInstance::reset_engine(HotShellWrapper& wrapper) {
    // The order matters: the smoothers snap after the new rate is set, and the engine is reset
    // last because it receives the parameters in that state.
    wrapper.set_sample_rate(sample_rate_);
    wrapper.params().set_sample_rate(sample_rate_);
    wrapper.params().snap_smoothers();
    const Activation activation{
        sample_rate_, max_frames_,
        process_mode_from_byte(process_mode_.load(std::memory_order_relaxed))};
    wrapper.engine().reset(wrapper.params(), activation);
}

bool ClapInstance::activate(double sample_rate, std::uint32_t max_frames) {
    // Every coefficient would turn NaN: refuse rather than run with a broken engine.
    if (!(std::isfinite(sample_rate) && sample_rate > 0.0)) {
        return false;
    }
    {
        RegionGuard instance_region(region_);
        sample_rate_ = sample_rate;
        // Must be set before prepare_scratch(), which reserves this many samples per channel.
        max_frames_ = max_frames;
        {
            RegionGuard shell_region(shell_->region);
            reset_engine(shell_->wrapper);
            const std::uint32_t latency = shell_->wrapper.engine().latency();
            const std::uint32_t previous = latency_.exchange(latency, std::memory_order_relaxed);
            latency_changed_.store(0, std::memory_order_relaxed);
            if (latency != previous) {
                host_.latency_changed();
            }
        }
        prepare_scratch();
    }
    active_.store(1, std::memory_order_relaxed);
    return true;
}

void ClapInstance::prepare_scratch() {
    auto prepare = [this](std::vector<std::vector<double>>& scratch, std::uint32_t channels) {
        // The channel list only grows, and reserve() never gives capacity back. With max_frames_
        // at 512, a later block of 512 or fewer samples is resized within the capacity; a longer
        // one would allocate on the audio path.
        if (scratch.size() < channels) {
            scratch.resize(channels);
        }
        for (auto& buffer : scratch) {
            buffer.reserve(max_frames_);
        }
    };
    prepare(input_scratch_, input_channel_total_);
    prepare(output_scratch_, output_channel_total_);
    if (output_views_.size() < output_channel_total_) {
        output_views_.resize(output_channel_total_);
    }
    // Resets the views so that no host pointer from an earlier run remains in them.
    std::fill(output_views_.begin(), output_views_.end(), OutputView{});
}

void ClapInstance::deactivate() {
    // From here on, on_main_thread() takes a pending latency flag without asking for a restart.
    active_.store(0, std::memory_order_relaxed);
    apply_waiting_state();
}

void ClapInstance::reset() {
    RegionGuard instance_region(region_);
    // Notes recorded as held before the reset are forgotten.
    for (auto& bitmap : note_bitmaps_) {
        bitmap.fill(0);
    }
    RegionGuard shell_region(shell_->region);
    reset_engine(shell_->wrapper);
    // A changed latency must reach the host like one found by process, or its delay
    // compensation stays wrong.
    publish_latency(shell_->wrapper.engine().latency());
}

void ClapInstance::publish_latency(std::uint32_t latency) {
    const std::uint32_t previous = latency_.exchange(latency, std::memory_order_relaxed);
    // Only the step of the flag from 0 to 1 asks for a callback. If latency goes from 0 to 64 and
    // then to 128 before the main thread runs, both values are stored in turn but the host is
    // asked once. An unchanged latency leaves the flag alone, because the exchange is not reached.
    if (latency != previous && latency_changed_.exchange(1, std::memory_order_relaxed) == 0) {
        host_.request_callback();
    }
}

void ClapInstance::on_main_thread() noexcept {
    // The flag is cleared before the rescan, so a change arriving during the call is kept for the
    // next callback. Several changes in a row cost one rescan.
    if (values_changed_->exchange(false, std::memory_order_acq_rel)) {
        host_.params_rescan(CLAP_PARAM_RESCAN_VALUES);
    }
    // The exchange stands first so that the flag is cleared even when the instance is inactive.
    if (latency_changed_.exchange(0, std::memory_order_relaxed) != 0 &&
        active_.load(std::memory_order_relaxed) != 0) {
        host_.request_restart();
    }
}

const void* ClapInstance::get_extension(const char* id) const noexcept {
    if (id == nullptr) {
        return nullptr;
    }
    struct Entry {
        const char* id;
        const void* table;
    };
    const Entry entries[] = {
        {CLAP_EXT_PARAMS, &PARAMS_EXTENSION},
        {CLAP_EXT_STATE, &STATE_EXTENSION},
        {CLAP_EXT_LATENCY, &LATENCY_EXTENSION},
        {CLAP_EXT_TAIL, &TAIL_EXTENSION},
        {CLAP_EXT_AUDIO_PORTS, &AUDIO_PORTS_EXTENSION},
        // Choosing among layouts needs at least two.
        {CLAP_EXT_AUDIO_PORTS_CONFIG,
         bus_layouts().size() >= 2 ? &AUDIO_PORTS_CONFIG_EXTENSION : nullptr},
        {CLAP_EXT_NOTE_PORTS, &NOTE_PORTS_EXTENSION},
        {CLAP_EXT_RENDER, &RENDER_EXTENSION},
        {CLAP_EXT_REMOTE_CONTROLS, &REMOTE_CONTROLS_EXTENSION},
        {CLAP_EXT_REMOTE_CONTROLS_COMPAT, &REMOTE_CONTROLS_EXTENSION},
        {CLAP_EXT_PRESET_LOAD, &PRESET_LOAD_EXTENSION},
        {CLAP_EXT_PRESET_LOAD_COMPAT, &PRESET_LOAD_EXTENSION},
        {CLAP_EXT_GUI, &GUI_EXTENSION},
    };
    for (const Entry& e : entries) {
        // Ids are compared by text, since the host's string need not share an address with ours.
        // An entry whose table is null, such as the layout choice with a single layout, gives the
        // same answer as an unknown id.
        if (std::strcmp(id, e.id) == 0) {
            return e.table;
        }
    }
    return nullptr;
}

const BusLayout* ClapInstance::selected_layout() const noexcept {
    const std::vector<BusLayout>& layouts = bus_layouts();
    if (layouts.empty()) {
        return nullptr;
    }
    if (layouts.size() < 2) {
        return &layouts[0];
    }
    const std::size_t selected = selected_layout_.load(std::memory_order_relaxed);
    // The clamp keeps the index inside the list: a stored 5 with three layouts picks the last one,
    // index 2.
    return &layouts[std::min<std::size_t>(selected, layouts.size() - 1)];
}

bool ClapInstance::select_layout(std::uint32_t index) noexcept {
    // An index out of range leaves the current selection as it was.
    if (index >= bus_layouts().size()) {
        return false;
    }
    selected_layout_.store(index, std::memory_order_relaxed);
    return true;
}

void ClapInstance::set_process_mode(ProcessMode mode) noexcept {
    // Kept as a byte so it can be atomic. split_block() reads it once per block, so a change made
    // during a block applies from the next one.
    process_mode_.store(static_cast<std::uint8_t>(mode), std::memory_order_relaxed);
}

} // namespace veska
