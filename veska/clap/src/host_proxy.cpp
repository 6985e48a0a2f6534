/*
 * Wraps the C record that a CLAP host passes in, so that callers need not test for missing parts
 * themselves. init() looks up the extension tables and keeps their pointers; each can_use_ query
 * and its matching call then run the same test, has(), on the table and the entry. A call the host
 * does not offer does nothing. The GUI table is not kept but looked up at each resize request.
 */
#include "veska/clap/host_proxy.hpp"

namespace veska {

namespace {

// The cast is unchecked, so the id and Table must belong to the same extension. Callers test
// get_extension beforehand.
template <typename Table> const Table* find_table(const clap_host_t* host, const char* id) {
    return static_cast<const Table*>(host->get_extension(host, id));
}

// Whether the host handed this table (or record) and set this entry in it.
template <typename Table, typename Entry>
bool has(const Table* table, Entry Table::*entry) noexcept {
    // The table test must come first: reading an entry through a null table is undefined.
    return table != nullptr && table->*entry != nullptr;
}

// Calls the entry with the host record and the arguments, when the host has it.
template <typename Table, typename Entry, typename... Args>
void call(const clap_host_t* host, const Table* table, Entry Table::*entry, Args... args) {
    if (has(table, entry)) {
        (table->*entry)(host, args...);
    }
}

} // namespace

void HostProxy::init() {
    // Without a lookup function no table is fetched and the table pointers keep the values they
    // had.
    if (!has(host_, &clap_host_t::get_extension)) {
        return;
    }
    params_ = find_table<clap_host_params_t>(host_, CLAP_EXT_PARAMS);
    // A null result is stored as it is: with latency_ null, can_use_latency_changed() is false and
    // latency_changed() does nothing.
    latency_ = find_table<clap_host_latency_t>(host_, CLAP_EXT_LATENCY);
    tail_ = find_table<clap_host_tail_t>(host_, CLAP_EXT_TAIL);
    preset_load_ = find_table<clap_host_preset_load_t>(host_, CLAP_EXT_PRESET_LOAD);
}

bool HostProxy::can_use_request_callback() const noexcept {
    return has(host_, &clap_host_t::request_callback);
}
bool HostProxy::can_use_request_restart() const noexcept {
    return has(host_, &clap_host_t::request_restart);
}
bool HostProxy::can_use_params_rescan() const noexcept {
    return has(params_, &clap_host_params_t::rescan);
}
bool HostProxy::can_use_params_request_flush() const noexcept {
    return has(params_, &clap_host_params_t::request_flush);
}
bool HostProxy::can_use_latency_changed() const noexcept {
    return has(latency_, &clap_host_latency_t::changed);
}
bool HostProxy::can_use_tail_changed() const noexcept {
    return has(tail_, &clap_host_tail_t::changed);
}
bool HostProxy::can_use_preset_loaded() const noexcept {
    return has(preset_load_, &clap_host_preset_load_t::loaded);
}

void HostProxy::request_callback() const {
    call(host_, host_, &clap_host_t::request_callback);
}
void HostProxy::request_restart() const {
    call(host_, host_, &clap_host_t::request_restart);
}
void HostProxy::params_rescan(clap_param_rescan_flags flags) const {
    call(host_, params_, &clap_host_params_t::rescan, flags);
}
void HostProxy::params_request_flush() const {
    call(host_, params_, &clap_host_params_t::request_flush);
}
void HostProxy::latency_changed() const {
    call(host_, latency_, &clap_host_latency_t::changed);
}
void HostProxy::tail_changed() const {
    call(host_, tail_, &clap_host_tail_t::changed);
}
void HostProxy::preset_loaded(std::uint32_t location_kind, const char* location,
                              const char* load_key) const {
    call(host_, preset_load_, &clap_host_preset_load_t::loaded, location_kind, location, load_key);
}

bool HostProxy::gui_request_resize(std::uint32_t width, std::uint32_t height) const {
    if (!has(host_, &clap_host_t::get_extension)) {
        return false;
    }
    const auto* gui = find_table<clap_host_gui_t>(host_, CLAP_EXT_GUI);
    // False means either that the host lacks the entry or that it refused the size; the caller
    // cannot tell which.
    return has(gui, &clap_host_gui_t::request_resize) && gui->request_resize(host_, width, height);
}

} // namespace veska
