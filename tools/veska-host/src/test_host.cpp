/*
 * Plays the host side of CLAP for a plug-in and records what the plug-in calls. The constructor
 * fills a clap_host_t whose host_data points back at the TestHost, plus one table of static
 * callbacks per extension, which extension hands out by id. A notifying callback finds its
 * TestHost through self, raises an atomic counter and, where its arguments are kept, appends them
 * to a list under mutex_. The calling code reads counts and copies of the lists, and clears both
 * with reset_records. The object must stay at its address while a plug-in holds the host record.
 */
#include "veska_host/test_host.hpp"

#include <cstring>
#include <string_view>

namespace veska::host {

namespace {

// Copies the text, because the record outlives the callback's pointer. Null stays distinct from an
// empty string.
std::optional<std::string> optional_text(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

// strcmp needs two non-null strings; extension turns a null id away before it gets here.
bool same(const char* id, const char* expected) noexcept {
    return std::strcmp(id, expected) == 0;
}

} // namespace

// The C callbacks. Each recovers the TestHost from host_data; a foreign or null record is
// answered with the neutral value. Nothing here may throw across the C ABI: recording catches
// allocation failures and drops the record.
struct HostCallbacks {
    // Runs f with mutex_ held, so f must not call the getters or reset_records, which lock the
    // same mutex. The lambdas raise the counter before they append, so if an append fails the
    // counter is one ahead of its list.
    template <typename F> static void record(const clap_host_t* host, F&& f) noexcept {
        TestHost* h = TestHost::self(host);
        if (h == nullptr) {
            return;
        }
        try {
            const std::lock_guard lock(h->mutex_);
            f(*h);
        } catch (...) {
        }
    }

    // Relaxed order is enough for a plain tally; a counter value says nothing about whether other
    // data is visible yet.
    static void bump(std::atomic<std::uint32_t>& counter) noexcept {
        counter.fetch_add(1, std::memory_order_relaxed);
    }

    static const void* get_extension(const clap_host_t* host, const char* id) noexcept {
        TestHost* h = TestHost::self(host);
        return h == nullptr ? nullptr : h->extension(id);
    }
    static void request_restart(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.request_restart);
        }
    }
    static void request_process(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.request_process);
        }
    }
    static void request_callback(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.request_callback);
            // With the option set, the request is still counted but take_callback_request does not
            // see it, which imitates a host that ignores it.
            if (!h->options_.request_callback_does_nothing) {
                // The release store pairs with the exchange in take_callback_request, so what the
                // plug-in wrote before the request is visible to the thread that takes it.
                h->callback_requested_.store(true, std::memory_order_release);
            }
        }
    }

    // Each call adds its own entry, so two rescans with different flags stay apart rather than
    // being merged into one mask.
    static void params_rescan(const clap_host_t* host, clap_param_rescan_flags flags) noexcept {
        record(host, [&](TestHost& h) {
            bump(h.counters_.params_rescan);
            h.rescan_flags_.push_back(flags);
        });
    }
    static void params_clear(const clap_host_t* host, clap_id id,
                             clap_param_clear_flags flags) noexcept {
        record(host, [&](TestHost& h) {
            bump(h.counters_.params_clear);
            h.clear_calls_.push_back({id, flags});
        });
    }
    // Touches only an atomic counter, with no lock or allocation, so a call does not wait for a
    // thread that is reading the lists.
    static void params_request_flush(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.params_request_flush);
        }
    }

    static void state_mark_dirty(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.state_mark_dirty);
        }
    }
    static void latency_changed(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.latency_changed);
        }
    }
    static void tail_changed(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.tail_changed);
        }
    }

    // Reports any flag as supported without looking at the host, so even a null host gets true.
    static bool audio_ports_is_rescan_flag_supported(const clap_host_t*, std::uint32_t) noexcept {
        return true;
    }
    // The flags are dropped; only the number of rescans can be checked afterwards.
    static void audio_ports_rescan(const clap_host_t* host, std::uint32_t) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.audio_ports_rescan);
        }
    }
    // A fixed answer: CLAP and plain MIDI notes, but neither MPE nor MIDI 2.
    static std::uint32_t note_ports_supported_dialects(const clap_host_t*) noexcept {
        return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    }
    static void note_ports_rescan(const clap_host_t* host, std::uint32_t) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.note_ports_rescan);
        }
    }
    static void remote_controls_changed(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.remote_controls_changed);
        }
    }
    // The suggested page id is not kept, only the fact that a page was suggested.
    static void remote_controls_suggest_page(const clap_host_t* host, clap_id) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.remote_controls_suggest_page);
        }
    }

    static void gui_resize_hints_changed(const clap_host_t* host) noexcept {
        if (TestHost* h = TestHost::self(host)) {
            bump(h->counters_.gui_resize_hints_changed);
        }
    }
    static bool gui_request_resize(const clap_host_t* host, std::uint32_t width,
                                   std::uint32_t height) noexcept {
        // Stays false for a null host and also when recording fails, since the configured answer
        // is read only after the request has been appended.
        bool answer = false;
        record(host, [&](TestHost& h) {
            bump(h.counters_.gui_request_resize);
            h.resize_requests_.push_back({width, height});
            answer = h.options_.request_resize_answer;
        });
        return answer;
    }
    // Nothing is shown: the plug-in gets the answer configured in the options, or false when there
    // is no TestHost behind the record.
    static bool gui_request_show(const clap_host_t* host) noexcept {
        TestHost* h = TestHost::self(host);
        if (h == nullptr) {
            return false;
        }
        bump(h->counters_.gui_request_show);
        return h->options_.request_show_answer;
    }
    static bool gui_request_hide(const clap_host_t* host) noexcept {
        TestHost* h = TestHost::self(host);
        if (h == nullptr) {
            return false;
        }
        bump(h->counters_.gui_request_hide);
        return h->options_.request_hide_answer;
    }
    static void gui_closed(const clap_host_t* host, bool was_destroyed) noexcept {
        record(host, [&](TestHost& h) {
            bump(h.counters_.gui_closed);
            h.gui_closed_calls_.push_back(was_destroyed);
        });
    }

    // Copies the strings before returning, so the plug-in may free them right after the call.
    static void preset_on_error(const clap_host_t* host, std::uint32_t kind, const char* location,
                                const char* load_key, std::int32_t os_error,
                                const char* msg) noexcept {
        record(host, [&](TestHost& h) {
            bump(h.counters_.preset_load_on_error);
            h.preset_error_calls_.push_back({kind, optional_text(location), optional_text(load_key),
                                             os_error, optional_text(msg)});
        });
    }
    static void preset_loaded(const clap_host_t* host, std::uint32_t kind, const char* location,
                              const char* load_key) noexcept {
        record(host, [&](TestHost& h) {
            bump(h.counters_.preset_load_loaded);
            // Uses the same record type as the error callback, with os_error 0 and no message to
            // mark the absence of an error.
            h.preset_loaded_calls_.push_back(
                {kind, optional_text(location), optional_text(load_key), 0, std::nullopt});
        });
    }

    // A null message is stored as an empty string, so unlike in the preset records the two cannot
    // be told apart later. Logging takes mutex_ and allocates, whichever thread it comes from.
    static void log(const clap_host_t* host, clap_log_severity severity, const char* msg) noexcept {
        record(host, [&](TestHost& h) {
            bump(h.counters_.log);
            h.log_messages_.push_back({severity, msg == nullptr ? std::string() : msg});
        });
    }

    static bool is_main_thread(const clap_host_t* host) noexcept {
        const TestHost* h = TestHost::self(host);
        return h != nullptr && std::this_thread::get_id() == h->main_thread_;
    }
    // The answer depends on whether set_audio_thread has named a thread. It reads one atomic and
    // takes no lock.
    static bool is_audio_thread(const clap_host_t* host) noexcept {
        const TestHost* h = TestHost::self(host);
        if (h == nullptr) {
            return false;
        }
        const std::thread::id audio = h->audio_thread_.load(std::memory_order_relaxed);
        const std::thread::id me = std::this_thread::get_id();
        // With main thread M and workers W and X, both workers count as audio threads while none
        // is named. After set_audio_thread(W) only W does.
        return audio == std::thread::id{} ? me != h->main_thread_ : me == audio;
    }
};

// The constructing thread becomes the main thread for good, so the object has to be created on the
// thread that will make the main-thread calls.
TestHost::TestHost(HostOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {
    host_.clap_version = CLAP_VERSION_INIT;
    // This pointer is how the static callbacks get back to the object; moving the TestHost would
    // leave it pointing at the old address.
    host_.host_data = this;
    host_.name = "veska-host";
    host_.vendor = "veska";
    host_.url = "https://kestrin.example/veska-host";
    host_.version = "1.0.0";
    // With the option set, the plug-in finds a null function pointer here and has no way to query
    // extensions through the record.
    host_.get_extension = options_.null_get_extension ? nullptr : &HostCallbacks::get_extension;
    host_.request_restart = &HostCallbacks::request_restart;
    host_.request_process = &HostCallbacks::request_process;
    host_.request_callback = &HostCallbacks::request_callback;

    // These tables are filled by position, so the order must match the CLAP structs. Swapping two
    // callbacks of the same signature, such as gui_request_show and gui_request_hide, would
    // compile without complaint.
    params_ = {&HostCallbacks::params_rescan, &HostCallbacks::params_clear,
               &HostCallbacks::params_request_flush};
    latency_ = {&HostCallbacks::latency_changed};
    tail_ = {&HostCallbacks::tail_changed};
    gui_ = {&HostCallbacks::gui_resize_hints_changed, &HostCallbacks::gui_request_resize,
            &HostCallbacks::gui_request_show, &HostCallbacks::gui_request_hide,
            &HostCallbacks::gui_closed};
    preset_load_ = {&HostCallbacks::preset_on_error, &HostCallbacks::preset_loaded};
    state_ = {&HostCallbacks::state_mark_dirty};
    log_ = {&HostCallbacks::log};
    thread_check_ = {&HostCallbacks::is_main_thread, &HostCallbacks::is_audio_thread};
    audio_ports_ = {&HostCallbacks::audio_ports_is_rescan_flag_supported,
                    &HostCallbacks::audio_ports_rescan};
    note_ports_ = {&HostCallbacks::note_ports_supported_dialects,
                   &HostCallbacks::note_ports_rescan};
    remote_controls_ = {&HostCallbacks::remote_controls_changed,
                        &HostCallbacks::remote_controls_suggest_page};
}

// Null comes back for a null host as well as for null host_data, so the callbacks test the result
// and not their argument.
TestHost* TestHost::self(const clap_host_t* host) noexcept {
    if (host == nullptr) {
        return nullptr;
    }
    return static_cast<TestHost*>(host->host_data);
}

const TestHost* TestHost::from(const clap_host_t* host) noexcept {
    return self(host);
}

// Counts the query, then checks refusals before matching ids, so a refused extension is withheld
// even if an option offers it. The result points at a member table and is valid as long as this
// object is.
const void* TestHost::extension(const char* id) noexcept {
    counters_.get_extension.fetch_add(1, std::memory_order_relaxed);
    // Queries from other threads are counted but not listed, which keeps the lock and the string
    // allocation off them. The list can therefore be shorter than the get_extension count.
    if (std::this_thread::get_id() == main_thread_) {
        try {
            const std::lock_guard lock(mutex_);
            extension_queries_.emplace_back(id == nullptr ? "<null>" : id);
        } catch (...) {
        }
    }
    if (id == nullptr) {
        return nullptr;
    }
    // The set is only read here (transparently, without building a string); tests change the
    // options between plug-in calls, not during them.
    if (options_.refused_extensions.count(std::string_view(id)) != 0) {
        return nullptr;
    }
    if (same(id, CLAP_EXT_PARAMS)) {
        return &params_;
    }
    if (same(id, CLAP_EXT_LATENCY)) {
        return &latency_;
    }
    if (same(id, CLAP_EXT_TAIL)) {
        return &tail_;
    }
    if (same(id, CLAP_EXT_GUI)) {
        return &gui_;
    }
    // Both ids lead to one table, but refusals match the exact id: refusing only the current one
    // still leaves the compat id answered.
    if (same(id, CLAP_EXT_PRESET_LOAD) || same(id, CLAP_EXT_PRESET_LOAD_COMPAT)) {
        return &preset_load_;
    }
    if (same(id, CLAP_EXT_STATE)) {
        return &state_;
    }
    if (same(id, CLAP_EXT_AUDIO_PORTS)) {
        return &audio_ports_;
    }
    if (same(id, CLAP_EXT_NOTE_PORTS)) {
        return &note_ports_;
    }
    if (same(id, CLAP_EXT_REMOTE_CONTROLS) || same(id, CLAP_EXT_REMOTE_CONTROLS_COMPAT)) {
        return &remote_controls_;
    }
    // When not offered, the id falls through to the final null, just like an unknown extension.
    if (options_.offer_log && same(id, CLAP_EXT_LOG)) {
        return &log_;
    }
    if (options_.offer_thread_check && same(id, CLAP_EXT_THREAD_CHECK)) {
        return &thread_check_;
    }
    return nullptr;
}

// Loads the counters one by one without a lock, so a snapshot taken while callbacks run may mix
// older and newer values. A new counter has to be added here and in reset_records.
HostCallCounts TestHost::counts() const noexcept {
    auto get = [](const std::atomic<std::uint32_t>& c) {
        return c.load(std::memory_order_relaxed);
    };
    const Counters& c = counters_;
    HostCallCounts out;
    out.get_extension = get(c.get_extension);
    out.request_restart = get(c.request_restart);
    out.request_process = get(c.request_process);
    out.request_callback = get(c.request_callback);
    out.params_rescan = get(c.params_rescan);
    out.params_clear = get(c.params_clear);
    out.params_request_flush = get(c.params_request_flush);
    out.state_mark_dirty = get(c.state_mark_dirty);
    out.latency_changed = get(c.latency_changed);
    out.tail_changed = get(c.tail_changed);
    out.audio_ports_rescan = get(c.audio_ports_rescan);
    out.note_ports_rescan = get(c.note_ports_rescan);
    out.gui_resize_hints_changed = get(c.gui_resize_hints_changed);
    out.gui_request_resize = get(c.gui_request_resize);
    out.gui_request_show = get(c.gui_request_show);
    out.gui_request_hide = get(c.gui_request_hide);
    out.gui_closed = get(c.gui_closed);
    out.preset_load_on_error = get(c.preset_load_on_error);
    out.preset_load_loaded = get(c.preset_load_loaded);
    out.remote_controls_changed = get(c.remote_controls_changed);
    out.remote_controls_suggest_page = get(c.remote_controls_suggest_page);
    out.log = get(c.log);
    return out;
}

// Returns a copy made under the lock, so the caller can walk it while callbacks keep appending.
// The getters below work the same way.
std::vector<std::uint32_t> TestHost::rescan_flags() const {
    const std::lock_guard lock(mutex_);
    return rescan_flags_;
}
std::vector<ParamClearCall> TestHost::clear_calls() const {
    const std::lock_guard lock(mutex_);
    return clear_calls_;
}
std::vector<ResizeRequest> TestHost::resize_requests() const {
    const std::lock_guard lock(mutex_);
    return resize_requests_;
}
std::vector<bool> TestHost::gui_closed_calls() const {
    const std::lock_guard lock(mutex_);
    return gui_closed_calls_;
}
std::vector<PresetLoadCall> TestHost::preset_loaded_calls() const {
    const std::lock_guard lock(mutex_);
    return preset_loaded_calls_;
}
std::vector<PresetLoadCall> TestHost::preset_error_calls() const {
    const std::lock_guard lock(mutex_);
    return preset_error_calls_;
}
std::vector<LogMessage> TestHost::log_messages() const {
    const std::lock_guard lock(mutex_);
    return log_messages_;
}
// Holds main-thread queries in the order asked, repeats included, with "<null>" standing for a
// null id.
std::vector<std::string> TestHost::extension_queries() const {
    const std::lock_guard lock(mutex_);
    return extension_queries_;
}

// Clears counters and lists but leaves the options and the thread ids as they are. Callbacks that
// only count do not take mutex_, so the plug-in should be idle if the counts must start from
// exactly zero.
void TestHost::reset_records() {
    const std::lock_guard lock(mutex_);
    for (std::atomic<std::uint32_t>* c : {&counters_.get_extension,
                                          &counters_.request_restart,
                                          &counters_.request_process,
                                          &counters_.request_callback,
                                          &counters_.params_rescan,
                                          &counters_.params_clear,
                                          &counters_.params_request_flush,
                                          &counters_.state_mark_dirty,
                                          &counters_.latency_changed,
                                          &counters_.tail_changed,
                                          &counters_.audio_ports_rescan,
                                          &counters_.note_ports_rescan,
                                          &counters_.gui_resize_hints_changed,
                                          &counters_.gui_request_resize,
                                          &counters_.gui_request_show,
                                          &counters_.gui_request_hide,
                                          &counters_.gui_closed,
                                          &counters_.preset_load_on_error,
                                          &counters_.preset_load_loaded,
                                          &counters_.remote_controls_changed,
                                          &counters_.remote_controls_suggest_page,
                                          &counters_.log}) {
        c->store(0, std::memory_order_relaxed);
    }
    // Also drops a callback request that has not been taken yet.
    callback_requested_.store(false, std::memory_order_relaxed);
    rescan_flags_.clear();
    clear_calls_.clear();
    resize_requests_.clear();
    gui_closed_calls_.clear();
    preset_loaded_calls_.clear();
    preset_error_calls_.clear();
    log_messages_.clear();
    extension_queries_.clear();
}

// Reading and clearing in one step means a request arriving at that moment is not lost. Requests
// merge: three calls raise the counter by 3 but give a single true.
bool TestHost::take_callback_request() noexcept {
    return callback_requested_.exchange(false, std::memory_order_acq_rel);
}

// Passing a default-constructed id returns to the rule that any thread but the main one is an
// audio thread.
void TestHost::set_audio_thread(std::thread::id id) noexcept {
    audio_thread_.store(id, std::memory_order_relaxed);
}

} // namespace veska::host
