// A clap_host for tests: it answers the host extensions a plug-in of this project asks for,
// counts every callback and records the arguments a test wants to check. Options make it
// behave like real hosts that bend the rules (extensions it does not offer, a request_callback
// that never leads to on_main_thread, a null get_extension).
//
// Threads: construct, configure and read the records on the main thread (the test's thread).
// The callbacks CLAP allows on any thread (request_process, request_callback, request_restart,
// params.request_flush, thread-check) only touch atomics: they never allocate or lock, so an
// allocation-counting test over process calls sees nothing of the host. get_extension records
// the id only when called on the main thread. The other callbacks record their arguments under
// a mutex (and allocate); log does too, so a plug-in that logs from process shows up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "veska/clap/clap_abi.h"

namespace veska::host {

struct HostOptions {
    // Extension ids for which get_extension answers null (a host that does not offer them).
    std::set<std::string, std::less<>> refused_extensions;
    // The host record's get_extension pointer is null.
    bool null_get_extension = false;
    // request_callback is counted, but never leads to on_main_thread (a host that never runs
    // the main-thread callback). PluginInstance::run_main_thread_callbacks honours it.
    bool request_callback_does_nothing = false;
    // Offer "clap.log" (its messages are recorded) and "clap.thread-check".
    bool offer_log = true;
    bool offer_thread_check = true;
    // Answers of the GUI host callbacks.
    bool request_resize_answer = true;
    bool request_show_answer = true;
    bool request_hide_answer = true;
};

// A snapshot of the callback counters.
struct HostCallCounts {
    std::uint32_t get_extension = 0;
    std::uint32_t request_restart = 0;
    std::uint32_t request_process = 0;
    std::uint32_t request_callback = 0;
    std::uint32_t params_rescan = 0;
    std::uint32_t params_clear = 0;
    std::uint32_t params_request_flush = 0;
    std::uint32_t state_mark_dirty = 0;
    std::uint32_t latency_changed = 0;
    std::uint32_t tail_changed = 0;
    std::uint32_t audio_ports_rescan = 0;
    std::uint32_t note_ports_rescan = 0;
    std::uint32_t gui_resize_hints_changed = 0;
    std::uint32_t gui_request_resize = 0;
    std::uint32_t gui_request_show = 0;
    std::uint32_t gui_request_hide = 0;
    std::uint32_t gui_closed = 0;
    std::uint32_t preset_load_on_error = 0;
    std::uint32_t preset_load_loaded = 0;
    std::uint32_t remote_controls_changed = 0;
    std::uint32_t remote_controls_suggest_page = 0;
    std::uint32_t log = 0;
};

struct ParamClearCall {
    clap_id param_id = 0;
    std::uint32_t flags = 0;
};

struct ResizeRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ResizeRequest&) const = default;
};

// Arguments of preset-load loaded and on_error; a null text is an empty optional.
struct PresetLoadCall {
    std::uint32_t location_kind = 0;
    std::optional<std::string> location;
    std::optional<std::string> load_key;
    std::int32_t os_error = 0;          // on_error only
    std::optional<std::string> message; // on_error only
};

struct LogMessage {
    clap_log_severity severity = 0;
    std::string message;
};

class TestHost {
public:
    // Main thread. The thread that constructs the host is its main thread for thread-check.
    explicit TestHost(HostOptions options = {});
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The record handed to create_plugin; name "veska-host", vendor "veska", version "1.0.0".
    const clap_host_t* clap_host() const noexcept { return &host_; }
    // Mutable access for tests that break the record on purpose (null texts, null callbacks).
    clap_host_t& record() noexcept { return host_; }

    // The host's extension tables; tests may null entries to play an incomplete host.
    clap_host_params_t& params_table() noexcept { return params_; }
    clap_host_latency_t& latency_table() noexcept { return latency_; }
    clap_host_tail_t& tail_table() noexcept { return tail_; }
    clap_host_gui_t& gui_table() noexcept { return gui_; }
    clap_host_preset_load_t& preset_load_table() noexcept { return preset_load_; }
    clap_host_state_t& state_table() noexcept { return state_; }

    HostOptions& options() noexcept { return options_; }
    const HostOptions& options() const noexcept { return options_; }

    // Main thread: counters and records.
    HostCallCounts counts() const noexcept;
    std::vector<std::uint32_t> rescan_flags() const;
    std::vector<ParamClearCall> clear_calls() const;
    std::vector<ResizeRequest> resize_requests() const;
    std::vector<bool> gui_closed_calls() const; // was_destroyed of each call
    std::vector<PresetLoadCall> preset_loaded_calls() const;
    std::vector<PresetLoadCall> preset_error_calls() const;
    std::vector<LogMessage> log_messages() const;
    // Every id the plug-in asked get_extension for, in order (null recorded as "<null>").
    std::vector<std::string> extension_queries() const;
    // Forgets every counter and record.
    void reset_records();

    // True once request_callback was called since the last take (and the options let the host
    // act on it); taking clears the request. Any thread.
    bool take_callback_request() noexcept;

    // For thread-check: which thread counts as the audio thread (default: none, so any thread
    // other than the main one is treated as audio). Main thread.
    void set_audio_thread(std::thread::id id) noexcept;

    static const TestHost* from(const clap_host_t* host) noexcept;

private:
    static TestHost* self(const clap_host_t* host) noexcept;
    const void* extension(const char* id) noexcept;

    HostOptions options_;
    clap_host_t host_{};
    clap_host_params_t params_{};
    clap_host_latency_t latency_{};
    clap_host_tail_t tail_{};
    clap_host_gui_t gui_{};
    clap_host_preset_load_t preset_load_{};
    clap_host_state_t state_{};
    clap_host_log_t log_{};
    clap_host_thread_check_t thread_check_{};
    clap_host_audio_ports_t audio_ports_{};
    clap_host_note_ports_t note_ports_{};
    clap_host_remote_controls_t remote_controls_{};

    struct Counters {
        std::atomic<std::uint32_t> get_extension{0};
        std::atomic<std::uint32_t> request_restart{0};
        std::atomic<std::uint32_t> request_process{0};
        std::atomic<std::uint32_t> request_callback{0};
        std::atomic<std::uint32_t> params_rescan{0};
        std::atomic<std::uint32_t> params_clear{0};
        std::atomic<std::uint32_t> params_request_flush{0};
        std::atomic<std::uint32_t> state_mark_dirty{0};
        std::atomic<std::uint32_t> latency_changed{0};
        std::atomic<std::uint32_t> tail_changed{0};
        std::atomic<std::uint32_t> audio_ports_rescan{0};
        std::atomic<std::uint32_t> note_ports_rescan{0};
        std::atomic<std::uint32_t> gui_resize_hints_changed{0};
        std::atomic<std::uint32_t> gui_request_resize{0};
        std::atomic<std::uint32_t> gui_request_show{0};
        std::atomic<std::uint32_t> gui_request_hide{0};
        std::atomic<std::uint32_t> gui_closed{0};
        std::atomic<std::uint32_t> preset_load_on_error{0};
        std::atomic<std::uint32_t> preset_load_loaded{0};
        std::atomic<std::uint32_t> remote_controls_changed{0};
        std::atomic<std::uint32_t> remote_controls_suggest_page{0};
        std::atomic<std::uint32_t> log{0};
    };
    Counters counters_;
    std::atomic<bool> callback_requested_{false};
    std::thread::id main_thread_;
    std::atomic<std::thread::id> audio_thread_{};

    mutable std::mutex mutex_; // guards the records below
    std::vector<std::uint32_t> rescan_flags_;
    std::vector<ParamClearCall> clear_calls_;
    std::vector<ResizeRequest> resize_requests_;
    std::vector<bool> gui_closed_calls_;
    std::vector<PresetLoadCall> preset_loaded_calls_;
    std::vector<PresetLoadCall> preset_error_calls_;
    std::vector<LogMessage> log_messages_;
    std::vector<std::string> extension_queries_;

    friend struct HostCallbacks;
};

} // namespace veska::host
