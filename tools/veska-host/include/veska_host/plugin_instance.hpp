// One plug-in instance driven as a host drives it: created by id through the factory, then
// init, activate, start/stop processing, process, reset, deactivate, destroy, each a thin call
// of the plug-in's own function. The wrapper enforces no order: a test that plays a host which
// skips stop_processing before deactivate simply does so. Only the destructor is careful: it
// stops processing and deactivates when still needed, then destroys.
//
// Threads: everything on the main thread (the test's thread) except what CLAP puts on the audio
// thread: process, reset, start/stop_processing and params flush while active, which run on the
// calling thread. process() never allocates.
//
// The library and the host given at creation must outlive the instance.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/clap/clap_abi.h"
#include "veska_host/event_queues.hpp"
#include "veska_host/memory_streams.hpp"
#include "veska_host/process_buffers.hpp"
#include "veska_host/test_host.hpp"

namespace veska::host {

class PluginLibrary;

class PluginInstance {
public:
    // Creates the plug-in `plugin_id` (not initialised). Throws HostError when the library has no
    // plug-in factory or create_plugin answers null.
    PluginInstance(const PluginLibrary& library, TestHost& host, const std::string& plugin_id);
    PluginInstance(const clap_plugin_factory_t* factory, TestHost& host,
                   const std::string& plugin_id);
    // As above, but null instead of a throw.
    static std::unique_ptr<PluginInstance> try_create(const PluginLibrary& library, TestHost& host,
                                                      const std::string& plugin_id);
    // Creates and initialises; throws HostError when either step fails.
    static std::unique_ptr<PluginInstance>
    create_initialized(const PluginLibrary& library, TestHost& host, const std::string& plugin_id);

    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const clap_plugin_t* plugin() const noexcept { return plugin_; }
    const clap_plugin_descriptor_t* descriptor() const noexcept;
    TestHost& host() const noexcept { return *host_; }

    // ---- Life cycle (thin calls; the flags below track what the plug-in answered) ----
    bool init();
    bool activate(double sample_rate = 48000.0, std::uint32_t min_frames = 1,
                  std::uint32_t max_frames = 1024);
    void deactivate();
    bool start_processing();
    void stop_processing();
    void reset();
    // Calls destroy now (without deactivating first); later calls and the destructor do nothing.
    void destroy();

    bool initialized() const noexcept { return initialized_; }
    bool active() const noexcept { return active_; }
    bool processing() const noexcept { return processing_; }
    bool destroyed() const noexcept { return plugin_ == nullptr; }

    // ---- Audio thread ----
    clap_process_status process(const clap_process_t& process) noexcept;
    // Builds the record from `buffers` (empty input list and the instance's own output queue
    // when none are given) and processes `frames` frames. steady_time counts the frames of the
    // calls made through this overload, starting at 0.
    clap_process_status process(ProcessBuffers& buffers, std::uint32_t frames,
                                const InputEventQueue* in = nullptr,
                                OutputEventQueue* out = nullptr,
                                const clap_event_transport_t* transport = nullptr) noexcept;
    // The output queue used when process or flush_params are given none.
    OutputEventQueue& own_output_events() noexcept { return own_out_; }

    // ---- Main thread ----
    void on_main_thread();
    // Runs on_main_thread while the host holds a request_callback (and its options let it act),
    // at most `max_rounds` times; answers how many times it ran.
    std::uint32_t run_main_thread_callbacks(std::uint32_t max_rounds = 16);

    // ---- Extensions as raw tables (null when the plug-in does not offer them) ----
    const void* extension(const char* id) const noexcept;
    const clap_plugin_params_t* params() const noexcept;
    const clap_plugin_state_t* state() const noexcept;
    const clap_plugin_audio_ports_t* audio_ports() const noexcept;
    const clap_plugin_audio_ports_config_t* audio_ports_config() const noexcept;
    const clap_plugin_note_ports_t* note_ports() const noexcept;
    const clap_plugin_latency_t* latency() const noexcept;
    const clap_plugin_tail_t* tail() const noexcept;
    const clap_plugin_render_t* render() const noexcept;
    // "clap.remote-controls/2", else the draft id.
    const clap_plugin_remote_controls_t* remote_controls() const noexcept;
    const clap_plugin_gui_t* gui() const noexcept;
    // "clap.preset-load/2", else the draft id.
    const clap_plugin_preset_load_t* preset_load() const noexcept;

    // ---- Conveniences over the tables. Each answers empty / nullopt / false when the extension
    // or its function is missing. Entries whose get answers false are left out of the lists. ----
    std::vector<clap_param_info_t> param_infos() const;
    std::optional<clap_param_info_t> param_info(clap_id id) const;
    std::optional<double> param_value(clap_id id) const;
    // Throws HostError when the plug-in writes past `capacity` or leaves the text unterminated.
    std::optional<std::string> value_to_text(clap_id id, double value,
                                             std::uint32_t capacity = CLAP_NAME_SIZE) const;
    std::optional<double> text_to_value(clap_id id, const std::string& text) const;
    // params.flush with these lists (the own output queue when `out` is null).
    bool flush_params(const InputEventQueue& in, OutputEventQueue* out = nullptr);

    // state.save into memory, `max_chunk` bytes accepted per write; nullopt when save answers
    // false.
    std::optional<std::vector<std::uint8_t>> save_state(std::uint64_t max_chunk = UNLIMITED_CHUNK);
    bool load_state(std::span<const std::uint8_t> bytes, std::uint64_t max_chunk = UNLIMITED_CHUNK);

    std::vector<clap_audio_port_info_t> audio_port_infos(bool is_input) const;
    std::vector<clap_audio_ports_config_t> audio_ports_configs() const;
    bool select_audio_ports_config(clap_id config_id);
    std::vector<clap_note_port_info_t> note_port_infos(bool is_input) const;
    std::vector<clap_remote_controls_page_t> remote_control_pages() const;
    std::optional<std::uint32_t> latency_samples() const;
    std::optional<std::uint32_t> tail_samples() const;
    bool set_render_mode(clap_plugin_render_mode mode);
    // preset_load.from_location; location and load_key may be null.
    bool load_preset(std::uint32_t location_kind, const char* location, const char* load_key);

private:
    void create(const clap_plugin_factory_t* factory, const std::string& plugin_id);

    TestHost* host_;
    const clap_plugin_t* plugin_ = nullptr;
    bool initialized_ = false;
    bool active_ = false;
    bool processing_ = false;
    std::int64_t steady_time_ = 0;
    InputEventQueue empty_in_;
    OutputEventQueue own_out_;
};

} // namespace veska::host
