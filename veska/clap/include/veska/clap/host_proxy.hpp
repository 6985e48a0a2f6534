// The host as one instance reaches it: the host record handed to create, and the host's extension
// tables, asked for once at init. Every call goes through its can_use_… answer first, so a host
// without a table, or with a null entry in one, simply receives no call (a call with a result
// answers false); nothing else in the binding touches the host's tables.
//
// Only the tables are kept, not their entries: an entry is read when it is called, so a host that
// fills its tables after handing them out is still reached. The GUI table alone is not kept: it is
// asked for at every resize request, so a host whose GUI support comes or goes while the plug-in
// lives is asked as it is at that moment.
//
// Threads: construct and init on the main thread, before any other thread can use the proxy;
// afterwards the proxy never changes and every thread may read it. Each call names the threads
// from which the host allows it. Calls are not noexcept: a host written in C++ may throw, and the
// guarded callback around the call reports that like any other failure.
#pragma once

#include <cstdint>

#include "veska/clap/clap_abi.h"

namespace veska {

class HostProxy {
public:
    // The host record may be null (a host that hands none): then nothing is ever called.
    explicit HostProxy(const clap_host_t* host) noexcept : host_(host) {}

    // Asks the host for "clap.params", "clap.latency", "clap.tail" and "clap.preset-load/2" when
    // the record offers get_extension, and keeps each table it answers. Main thread, in init.
    void init();

    bool can_use_request_callback() const noexcept;
    bool can_use_request_restart() const noexcept;
    bool can_use_params_rescan() const noexcept;
    bool can_use_params_request_flush() const noexcept;
    bool can_use_latency_changed() const noexcept;
    bool can_use_tail_changed() const noexcept;
    bool can_use_preset_loaded() const noexcept;

    // The host's on_main_thread request. Any thread.
    void request_callback() const;
    // Asks the host to deactivate and reactivate the plug-in. Any thread.
    void request_restart() const;
    // params.rescan. Main thread.
    void params_rescan(clap_param_rescan_flags flags) const;
    // params.request_flush: the host then calls process or the parameter flush. Any thread but
    // the audio thread.
    void params_request_flush() const;
    // latency.changed. Main thread, inside activate.
    void latency_changed() const;
    // tail.changed. Audio thread.
    void tail_changed() const;
    // preset-load.loaded with the location and load key as the plug-in received them. Main thread.
    void preset_loaded(std::uint32_t location_kind, const char* location,
                       const char* load_key) const;
    // gui.request_resize of a physical size, the "clap.gui" table asked for at this call; false
    // when the host has no such table or entry, else the host's answer. Any thread.
    bool gui_request_resize(std::uint32_t width, std::uint32_t height) const;

private:
    const clap_host_t* host_ = nullptr;
    const clap_host_params_t* params_ = nullptr;
    const clap_host_latency_t* latency_ = nullptr;
    const clap_host_tail_t* tail_ = nullptr;
    const clap_host_preset_load_t* preset_load_ = nullptr;
};

} // namespace veska
