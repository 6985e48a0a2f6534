// The per-instance record behind every clap_plugin the factory creates, and the plug-in wrapper
// that owns the engine. One ClapInstance per created plug-in; the clap_plugin record's
// plugin_data points at it and destroy frees both.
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
#include <vector>

#include "veska/clap/clap_abi.h"
#include "veska/clap/custom_state_slot.hpp"
#include "veska/clap/edit_queue.hpp"
#include "veska/clap/host_proxy.hpp"
#include "veska/clap/plugin.hpp"
#include "veska/clap/state_envelope.hpp"
#include "veska/core/editor.hpp"
#include "veska/core/event_list.hpp"
#include "veska/core/run_guard.hpp"
#include "veska/core/task_pool.hpp"
#include "veska/core/transport.hpp"
#include "veska/params/meter_slots.hpp"

namespace veska {

// The engine together with the shared parts it needs. Touched only inside its shell region.
class HotShellWrapper {
public:
    // Starts the task pool when the plug-in hands background entries (Torvellin hands none).
    HotShellWrapper(PluginParts parts, std::optional<std::vector<BackgroundEntry>> background);

    PluginEngine& engine() noexcept { return *engine_; }
    const PluginEngine& engine() const noexcept { return *engine_; }
    Params& params() noexcept { return *params_; }

    std::shared_ptr<Params> params_;
    std::shared_ptr<MeterSlots> meters_;
    std::shared_ptr<CustomStateSlot> custom_state_;
    std::optional<std::vector<BackgroundEntry>> background_entries_;
    double sample_rate_ = 44100.0;
    bool custom_state_sync_ = true;

    // Empties the custom state's primary buffer without waiting; clears the sync flag when done.
    void sync_custom_state() noexcept;

private:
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

    // Life cycle (called by the trampolines, already inside the guard where there is one).
    bool init();
    bool activate(double sample_rate, std::uint32_t max_frames);
    void deactivate();
    void reset();
    void on_main_thread() noexcept;
    const void* get_extension(const char* id) const noexcept;
    // One host block (audio thread); throws when the engine fails.
    clap_process_status process(const clap_process_t& process);
    // The parameter flush: host value events applied, editor edits sent (audio thread while
    // active, main thread otherwise).
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);
    // The state extension (main thread).
    bool save_state(const clap_ostream_t* stream);
    bool load_state(const clap_istream_t* stream);
    // Writes a parsed state's values, snaps the smoothers, asks the host for a value rescan when
    // `rescan` is set, hands the state to the audio thread while active (else applies it to the
    // wrapper at once) and tells an open editor. Main thread.
    void apply_loaded_state(StateMessage message, bool rescan);
    // Tells an open editor that the state changed (inside the GUI region). Main thread.
    void editor_state_changed();
    // Applies a state that a load left for the audio thread; answers whether one was applied.
    // Audio thread at a block start, or main thread while not processing.
    bool apply_queued_state(HotShellWrapper& wrapper) noexcept;

    std::string_view wrapper_type_name() const noexcept { return plugin_export_.wrapper_type_name; }
    const PluginExport& plugin_export() const noexcept { return plugin_export_; }

    // --- state shared with the extensions of other files ---------------------------------
    const PluginExport& plugin_export_;
    clap_plugin_t plugin_{};
    std::vector<ParamInfo> param_infos_;
    PluginInfo info_;
    std::shared_ptr<ShellSlot> shell_;
    std::shared_ptr<Params> params_;
    std::shared_ptr<MeterSlots> meters_;
    std::shared_ptr<CustomStateSlot> custom_state_;
    std::shared_ptr<std::atomic<bool>> values_changed_;
    std::shared_ptr<TransportCell> transport_;
    std::shared_ptr<StateQueue> state_queue_;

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

    HostProxy host_;

    // --- GUI slot, editor edits (GUI extension, editor context, edit queue) -----------------
    // The editor built by create, if any. Main thread only, inside gui_region_; destroy takes it
    // out, the instance's destructor drops it without Editor::close.
    std::unique_ptr<Editor> editor_;
    // The GUI region; every GUI entry that touches the editor enters it. get_size, set_size and
    // adjust_size enter it by compare-and-swap, so a re-entrant call can tell that it is held.
    BusyRegion gui_region_;
    bool gui_created_ = false;
    // Physical = logical x gui_scale_. Written only by set_scale (main thread); read there and by
    // editor contexts on window threads.
    std::atomic<double> gui_scale_{1.0};
    // A physical size (width << 32 | height) that set_size left while the region was held, for
    // the next get_size; 0 for none. Swapped atomically.
    std::atomic<std::uint64_t> pending_size_{0};
    // The plug-in's editor builder (PluginExport::editor_builder); empty when it has none.
    std::function<std::unique_ptr<Editor>(std::shared_ptr<Params>)> editor_factory_;
    // Edits from editor contexts, drained by process and flush (drain_edits). Editor edits also
    // set values_changed_, which on_main_thread takes to ask the host for a value rescan.
    std::shared_ptr<EditQueue> edit_queue_;

    // Bytes and words that two threads touch are relaxed atomics.
    std::atomic<std::uint32_t> latency_{0};
    std::atomic<std::uint32_t> tail_{0};
    std::atomic<std::uint32_t> selected_layout_{0};
    std::atomic<std::uint8_t> latency_changed_{0};
    std::atomic<std::uint8_t> active_{0};
    std::atomic<std::uint8_t> process_mode_{0};

private:
    // Brings the scratch buffers to the channel totals with room for max_frames, so process
    // does not allocate. Capacities grow, never shrink.
    void prepare_scratch();
    // Stores the sample rate, re-rates and snaps the smoothers and resets the engine. Inside the
    // shell region.
    void reset_engine(HotShellWrapper& wrapper);
    // Takes the engine's latency; when it changed and no change waits yet, asks the host for a
    // main-thread callback, whose on_main_thread then asks for a restart. Audio thread (process,
    // and reset, which the host runs there).
    void publish_latency(std::uint32_t latency);
    // Runs every sub-block of a block (inside both regions).
    ProcessStatus split_block(HotShellWrapper& wrapper, const AudioBuffer& whole,
                              Transport& block_transport);
    // Sends the editor's queued edits to the host's output queue.
    void drain_edits(const clap_output_events_t* out) noexcept;
};

} // namespace veska
