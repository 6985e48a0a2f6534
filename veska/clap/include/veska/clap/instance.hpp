// The per-instance record behind every clap_plugin the factory creates, and the plug-in wrapper
// that owns the engine. One ClapInstance per created plug-in; the clap_plugin record's
// plugin_data points at it and destroy frees both.
//
// The instance keeps its state to itself: the trampolines of the life cycle (instance.cpp) and of
// each extension (one ext_*.cpp file per extension) reach it only through the operations below.
//
// Threads: the host's main thread runs create, init, activate, deactivate, destroy,
// get_extension, on_main_thread and the state, preset and GUI calls; the audio thread runs
// process, reset and parameter flush while active. What the two share is either immutable after
// init, an atomic, or one of the named cells and queues.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "veska/clap/clap_abi.h"
#include "veska/clap/custom_state_slot.hpp"
#include "veska/clap/edit_queue.hpp"
#include "veska/clap/gui_slot.hpp"
#include "veska/clap/host_proxy.hpp"
#include "veska/clap/plugin.hpp"
#include "veska/clap/state_envelope.hpp"
#include "veska/core/event_list.hpp"
#include "veska/core/run_guard.hpp"
#include "veska/core/task_pool.hpp"
#include "veska/core/transport.hpp"
#include "veska/params/editor_context.hpp"
#include "veska/params/meter_slots.hpp"

namespace veska {

// The engine together with the shared parts it needs. Touched only inside its shell region.
class HotShellWrapper {
public:
    // Starts the task pool when the plug-in hands background entries (Torvellin hands none).
    HotShellWrapper(PluginParts parts, std::optional<std::vector<BackgroundEntry>> background);

    PluginEngine& engine() noexcept { return *engine_; }
    Params& params() noexcept { return *params_; }
    const std::shared_ptr<Params>& shared_params() const noexcept { return params_; }
    const std::shared_ptr<MeterSlots>& meters() const noexcept { return meters_; }
    const std::shared_ptr<CustomStateSlot>& custom_state() const noexcept { return custom_state_; }
    void set_sample_rate(double sample_rate) noexcept { sample_rate_ = sample_rate; }

    // One sub-block: the note offset of the block events' last note-on set, then the engine's
    // process with flush-to-zero switched on around it. The events' parameter values are
    // already in the parameter set: the split applies them up to the sub-block's end. Audio
    // thread; throws when the engine fails.
    ProcessStatus process(const AudioBuffer& buffer, const EventList& block_events,
                          ProcessContext& context);

    // Empties the custom state's primary buffer without waiting; clears the sync flag when done.
    void sync_custom_state() noexcept;

private:
    std::shared_ptr<Params> params_;
    std::shared_ptr<MeterSlots> meters_;
    std::shared_ptr<CustomStateSlot> custom_state_;
    std::optional<std::vector<BackgroundEntry>> background_entries_;
    double sample_rate_ = 44100.0;
    bool custom_state_sync_ = true;
    std::unique_ptr<PluginEngine> engine_;
};

// The wrapper with its own busy region, shared so a supervising shell can hold it.
struct ShellSlot {
    explicit ShellSlot(HotShellWrapper w) : wrapper(std::move(w)) {}
    HotShellWrapper wrapper;
    BusyRegion region;
};

// Where process found each output channel: no host buffer, a 32-bit one, or a 64-bit one.
struct OutputView {
    enum class Kind : std::uint8_t { None = 0, F32 = 1, F64 = 2 };
    Kind kind = Kind::None;
    void* host = nullptr;
};

class ClapInstance {
public:
    // The body of create_plugin (main thread). Throws when the plug-in cannot be built.
    ClapInstance(const PluginExport& plugin, const clap_host_t* host,
                 const clap_plugin_descriptor_t* descriptor);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // The record the host holds; plugin_data points back at this instance.
    const clap_plugin_t* clap_plugin() const noexcept { return &plugin_; }
    // The instance behind a host-held record; null for a null record or foreign plugin_data.
    static ClapInstance* from(const clap_plugin_t* plugin) noexcept;

    // --- life cycle (called by the trampolines, already inside the guard where there is one) --

    // Refreshes the parameter descriptions and lets the host proxy find the host's tables.
    bool init();
    bool activate(double sample_rate, std::uint32_t max_frames);
    void deactivate();
    void reset();
    void on_main_thread() noexcept;
    // The table for an extension id (the whole id must match); null for unknown or null ids.
    const void* get_extension(const char* id) const noexcept;
    // One host block (audio thread). A failure inside is caught here: it is reported with the
    // process form of the guard's line, every output channel is zeroed and the answer is
    // CLAP_PROCESS_ERROR.
    clap_process_status process(const clap_process_t& process) noexcept;

    // --- what the extensions use ----------------------------------------------------------

    std::string_view wrapper_type_name() const noexcept { return plugin_export_.wrapper_type_name; }
    const PluginInfo& info() const noexcept { return info_; }
    // The descriptions the parameter and remote-control extensions answer from. Main thread.
    std::span<const ParamInfo> param_infos() const noexcept { return param_infos_; }
    const Params& params() const noexcept { return *params_; }
    const std::shared_ptr<Params>& shared_params() const noexcept { return params_; }
    // The plug-in's bus layouts, and the one the host selected (limited to the last layout; 0
    // with fewer than two; null without any). Main thread.
    const std::vector<BusLayout>& bus_layouts() const noexcept {
        return plugin_export_.bus_layouts;
    }
    const BusLayout* selected_layout() const noexcept;
    // Selects a layout by index; false, with nothing changed, for an index past the last.
    bool select_layout(std::uint32_t index) noexcept;
    // The latency last read from the engine, and the tail, which is always 0. Main thread.
    std::uint32_t latency() const noexcept { return latency_.load(std::memory_order_relaxed); }
    static constexpr std::uint32_t tail() noexcept { return 0; }
    // The mode the engine sees from the next activation, reset and process call on.
    void set_process_mode(ProcessMode mode) noexcept;

    // The parameter flush: host value events applied, editor edits sent (audio thread while
    // active, main thread otherwise).
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);
    // The state extension (main thread).
    bool save_state(const clap_ostream_t* stream);
    bool load_state(const clap_istream_t* stream);
    // The preset-load extension: a preset file's envelope applied like a loaded state, then the
    // host told that the preset was loaded. Every failure is the answer false. Main thread.
    bool load_preset(std::uint32_t location_kind, const char* location, const char* load_key);

    // The GUI extension's slot. Main thread (its scale: any thread).
    GuiSlot& gui() noexcept { return gui_; }

    // The CLAP editor context that set_parent hands an opening editor, over this instance's
    // shared parameter set, edit queue, state queue, values-changed flag, meter slots,
    // custom-state slot and transport cell, and plain references to its host proxy and GUI slot
    // (request_resize reads the current scale at each call): the editor must be closed and
    // destroyed before the instance goes away, which the GUI extension and the destructor ensure.
    //   begin_edit(id)      queue {begin, id}; request_flush when the host offers it
    //   set_value(id, n)    Params::set_normalized, then queue {value, id, plain (0.0 for an id
    //                       without a parameter)}; request_flush; values_changed := true and, only
    //                       when it was false, the host's request_callback
    //   end_edit(id)        queue {end, id}; request_flush
    //   request_resize      request_host_resize with the GUI slot's current scale
    //   get_normalized, get_value   the parameter set's answers, 0.0 without a parameter
    //   format_value        the parameter's text, else the value with one decimal
    //   meter               MeterSlots::get; custom_state  the slot's bytes or empty
    //   set_custom_state    a state message carrying only these bytes into the state queue (a
    //                       message still waiting there is replaced)
    //   transport           the transport cell's last block transport (all zero before the first)
    // Main thread (allocates); the context's operations then run on the editor's threads.
    EditorContext make_editor_context();

private:
    // Stores the sample rate, re-rates and snaps the smoothers and resets the engine. Inside the
    // shell region.
    void reset_engine(HotShellWrapper& wrapper);
    // Takes the engine's latency; when it changed and no change waits yet, asks the host for a
    // main-thread callback, whose on_main_thread then asks for a restart. Audio thread (process,
    // and reset, which the host runs there).
    void publish_latency(std::uint32_t latency);
    // Brings the scratch buffers to the channel totals with room for max_frames, so process
    // does not allocate. Capacities grow, never shrink.
    void prepare_scratch();

    // The audio path (process.cpp), inside the shell and instance regions.
    clap_process_status process_block(const clap_process_t& process);
    // The block's input and output channels as the engine sees them (host buffers or scratch);
    // gather_outputs answers the number of output views it filled.
    void gather_inputs(const clap_process_t& process);
    std::size_t gather_outputs(const clap_process_t& process);
    // 32-bit host outputs narrowed from scratch, 64-bit ones flushed of subnormals in place.
    void copy_back(std::size_t views) noexcept;
    // Runs every sub-block of a block.
    ProcessStatus split_block(HotShellWrapper& wrapper, const AudioBuffer& whole,
                              Transport& block_transport);
    // Sends the editor's queued edits to the host's output queue.
    void drain_edits(const clap_output_events_t* out) noexcept;

    // The state hand-over (ext_state.cpp). apply_loaded_state writes a parsed state's values,
    // snaps the smoothers, asks the host for a value rescan, hands the state to the audio thread
    // while active (else applies it to the wrapper at once) and tells an open editor. Main thread.
    void apply_loaded_state(StateMessage message);
    // Applies a state that a load left for the audio thread; answers whether one was applied.
    // Audio thread at a block start, or main thread while not processing.
    bool apply_queued_state(HotShellWrapper& wrapper) noexcept;
    // The same from the main thread, inside the shell region, when one waits (deactivate, save).
    void apply_waiting_state();

    const PluginExport& plugin_export_;
    clap_plugin_t plugin_{};
    std::vector<ParamInfo> param_infos_;
    PluginInfo info_;
    HostProxy host_;
    std::shared_ptr<ShellSlot> shell_;
    std::shared_ptr<Params> params_;
    std::shared_ptr<MeterSlots> meters_;
    std::shared_ptr<CustomStateSlot> custom_state_;
    std::shared_ptr<std::atomic<bool>> values_changed_;
    std::shared_ptr<TransportCell> transport_;
    std::shared_ptr<StateQueue> state_queue_;
    // Edits from editor contexts, drained by process and flush (drain_edits). Editor edits also
    // set values_changed_, which on_main_thread takes to ask the host for a value rescan.
    std::shared_ptr<EditQueue> edit_queue_;

    EventList input_events_;
    EventList output_events_;
    EventList block_events_;
    std::vector<std::array<std::uint8_t, 256>> note_bitmaps_;

    std::vector<std::span<double>> input_channels_;
    std::vector<std::span<double>> output_channels_;
    std::vector<std::vector<double>> input_scratch_;
    std::vector<std::vector<double>> output_scratch_;
    std::vector<OutputView> output_views_;
    std::uint32_t input_channel_total_ = 0;
    std::uint32_t output_channel_total_ = 0;

    double sample_rate_ = 44100.0;
    std::uint32_t max_frames_ = 1024;
    BusyRegion region_;
    std::uint64_t identity_ = 0;

    // The editor, if the host created one. Dropped by the destructor (without Editor::close)
    // while the queues its context holds are still alive.
    GuiSlot gui_;

    // Bytes and words that two threads touch are relaxed atomics.
    std::atomic<std::uint32_t> latency_{0};
    std::atomic<std::uint32_t> selected_layout_{0};
    std::atomic<std::uint8_t> latency_changed_{0};
    std::atomic<std::uint8_t> active_{0};
    std::atomic<std::uint8_t> process_mode_{0};
};

// The trampolines' way in: the instance behind a host-held record is handed to operation; a null
// record or foreign plugin_data answers fallback without calling it. Unguarded, so operation must
// not throw.
template <typename R, typename Operation>
R with_instance(const clap_plugin_t* plugin, R fallback, Operation&& operation) noexcept {
    ClapInstance* self = ClapInstance::from(plugin);
    return self != nullptr ? operation(*self) : fallback;
}

// The same under the run guard: a failure inside operation is reported with the guard's line for
// callback, and answered with fallback.
template <typename R, typename Operation>
R with_instance_guarded(const clap_plugin_t* plugin, std::string_view callback, R fallback,
                        Operation&& operation) noexcept {
    ClapInstance* self = ClapInstance::from(plugin);
    if (self == nullptr) {
        return fallback;
    }
    return run_guarded(callback, self->wrapper_type_name(), fallback,
                       [&] { return operation(*self); });
}

// For callbacks without a result.
template <typename Operation>
void with_instance_guarded(const clap_plugin_t* plugin, std::string_view callback,
                           Operation&& operation) noexcept {
    if (ClapInstance* self = ClapInstance::from(plugin)) {
        run_guarded_void(callback, self->wrapper_type_name(), [&] { operation(*self); });
    }
}

} // namespace veska
