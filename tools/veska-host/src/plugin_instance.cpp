/*
 * Owns one CLAP plug-in created through a library's factory and forwards lifecycle, processing and
 * extension calls to its C function table. Flags remember whether activate and start_processing
 * succeeded, and the destructor reads them to unwind in reverse order before the plug-in is
 * destroyed. Extensions are looked up again through get_extension on every use, and the
 * convenience methods turn a missing extension or function pointer into an empty, nullopt or false
 * result. The calls from init() to process() check no state themselves, so the caller must keep
 * CLAP's order: init, activate, start_processing, process, then back down.
 */
#include "veska_host/plugin_instance.hpp"

#include <cstring>

#include "veska_host/host_error.hpp"
#include "veska_host/plugin_library.hpp"

namespace veska::host {

// Only the host pointer is stored here, nothing that keeps the library loaded. The plug-in's
// functions live in that library, so it must stay open for as long as this instance exists.
PluginInstance::PluginInstance(const PluginLibrary& library, TestHost& host,
                               const std::string& plugin_id)
    : host_(&host) {
    create(library.plugin_factory(), plugin_id);
}

PluginInstance::PluginInstance(const clap_plugin_factory_t* factory, TestHost& host,
                               const std::string& plugin_id)
    : host_(&host) {
    create(factory, plugin_id);
}

void PluginInstance::create(const clap_plugin_factory_t* factory, const std::string& plugin_id) {
    // Both constructors end here, so a null factory from plugin_factory() becomes an exception
    // instead of a call through null.
    if (factory == nullptr || factory->create_plugin == nullptr) {
        throw HostError("the library offers no plug-in factory");
    }
    // The plug-in receives the host's C struct and may call it during its whole life, so the
    // TestHost must outlive this instance.
    plugin_ = factory->create_plugin(factory, host_->clap_host(), plugin_id.c_str());
    // Throwing from a constructor skips the destructor. That leaks nothing, because there is no
    // plug-in to destroy when the factory answered null.
    if (plugin_ == nullptr) {
        throw HostError("create_plugin answered null for " + plugin_id);
    }
}

// Turns only HostError into a null result, and its message is lost. Other exceptions, such as a
// failed allocation, still reach the caller. The plug-in returned is created but not yet
// initialized.
std::unique_ptr<PluginInstance> PluginInstance::try_create(const PluginLibrary& library,
                                                           TestHost& host,
                                                           const std::string& plugin_id) {
    try {
        return std::make_unique<PluginInstance>(library, host, plugin_id);
    } catch (const HostError&) {
        return nullptr;
    }
}

// When init fails, the throw unwinds the local unique_ptr, whose destructor still calls the
// plug-in's destroy. The caller therefore never receives an instance that failed init.
std::unique_ptr<PluginInstance> PluginInstance::create_initialized(const PluginLibrary& library,
                                                                   TestHost& host,
                                                                   const std::string& plugin_id) {
    auto instance = std::make_unique<PluginInstance>(library, host, plugin_id);
    if (!instance->init()) {
        throw HostError("init answered false for " + plugin_id);
    }
    return instance;
}

// Unwinds from the innermost state outwards, since CLAP wants processing stopped before
// deactivation and deactivation before destroy. After an explicit destroy() the pointer is null
// and nothing is called twice.
PluginInstance::~PluginInstance() {
    if (plugin_ == nullptr) {
        return;
    }
    if (processing_) {
        stop_processing();
    }
    if (active_) {
        deactivate();
    }
    destroy();
}

// Null once destroy() has run. Otherwise this is the plug-in's own descriptor, which is not copied
// and is valid no longer than the plug-in.
const clap_plugin_descriptor_t* PluginInstance::descriptor() const noexcept {
    return plugin_ == nullptr ? nullptr : plugin_->desc;
}

bool PluginInstance::init() {
    initialized_ = plugin_->init(plugin_);
    return initialized_;
}

// The flag is set on success but not cleared on failure. If a second activate is refused while the
// plug-in is active, active_ stays true and the destructor still deactivates it.
bool PluginInstance::activate(double sample_rate, std::uint32_t min_frames,
                              std::uint32_t max_frames) {
    const bool ok = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
    if (ok) {
        active_ = true;
    }
    return ok;
}

// Calls the plug-in whatever active_ says, so calling it at the wrong time is up to the caller to
// avoid.
void PluginInstance::deactivate() {
    plugin_->deactivate(plugin_);
    active_ = false;
}

// As in activate(), a refusal leaves the flag as it was, so the destructor calls stop_processing
// only if an earlier start succeeded.
bool PluginInstance::start_processing() {
    const bool ok = plugin_->start_processing(plugin_);
    if (ok) {
        processing_ = true;
    }
    return ok;
}

void PluginInstance::stop_processing() {
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void PluginInstance::reset() {
    plugin_->reset(plugin_);
}

// Safe to repeat, because the second call finds a null pointer. Unlike the destructor it does not
// stop or deactivate first, so a direct caller must have done both.
void PluginInstance::destroy() {
    if (plugin_ == nullptr) {
        return;
    }
    const clap_plugin_t* p = plugin_;
    // State is cleared before the plug-in's destroy runs, so code that looks at this instance
    // during that call already sees it as gone.
    plugin_ = nullptr;
    initialized_ = active_ = processing_ = false;
    p->destroy(p);
}

// Passes the block on unchanged and leaves steady_time_ alone. Being noexcept, it ends the program
// if an exception escapes from the plug-in.
clap_process_status PluginInstance::process(const clap_process_t& process) noexcept {
    return plugin_->process(plugin_, &process);
}

// A null event queue is replaced by a member, empty_in_ for input or own_out_ for output, so the
// plug-in gets a list for both directions. Events it sends without a caller's queue land in
// own_out_.
clap_process_status PluginInstance::process(ProcessBuffers& buffers, std::uint32_t frames,
                                            const InputEventQueue* in, OutputEventQueue* out,
                                            const clap_event_transport_t* transport) noexcept {
    const clap_process_t& p =
        buffers.build(frames, (in != nullptr ? in : &empty_in_)->list(),
                      (out != nullptr ? out : &own_out_)->list(), transport, steady_time_);
    // The clock advances before the plug-in runs, so it moves on even if processing answers an
    // error. With steady_time_ at 1000 and a block of 64 frames, this block is built with 1000 and
    // the next with 1064.
    steady_time_ += p.frames_count;
    return process(p);
}

void PluginInstance::on_main_thread() {
    plugin_->on_main_thread(plugin_);
}

// Answers callback requests until none is pending or max_rounds is reached. The limit ends the
// loop for a plug-in that asks again inside on_main_thread: with max_rounds 3 it runs three times
// and returns 3. A result equal to the limit can therefore mean that a request is still waiting.
std::uint32_t PluginInstance::run_main_thread_callbacks(std::uint32_t max_rounds) {
    std::uint32_t rounds = 0;
    // The round count is tested first, so a request is not taken from the host when no round is
    // left to serve it.
    while (rounds < max_rounds && host_->take_callback_request()) {
        on_main_thread();
        ++rounds;
    }
    return rounds;
}

// ---- Extensions ----

const void* PluginInstance::extension(const char* id) const noexcept {
    // After destroy() every lookup gives null. The methods below test that result before they use
    // plugin_, which keeps them from handing a null plug-in to an extension.
    if (plugin_ == nullptr || plugin_->get_extension == nullptr) {
        return nullptr;
    }
    return plugin_->get_extension(plugin_, id);
}

namespace {

// The cast is unchecked, because get_extension returns a plain void pointer. The id passed must
// belong to the struct named by T.
template <typename T> const T* ext(const PluginInstance& i, const char* id) noexcept {
    return static_cast<const T*>(i.extension(id));
}

} // namespace

const clap_plugin_params_t* PluginInstance::params() const noexcept {
    return ext<clap_plugin_params_t>(*this, CLAP_EXT_PARAMS);
}
const clap_plugin_state_t* PluginInstance::state() const noexcept {
    return ext<clap_plugin_state_t>(*this, CLAP_EXT_STATE);
}
const clap_plugin_audio_ports_t* PluginInstance::audio_ports() const noexcept {
    return ext<clap_plugin_audio_ports_t>(*this, CLAP_EXT_AUDIO_PORTS);
}
const clap_plugin_audio_ports_config_t* PluginInstance::audio_ports_config() const noexcept {
    return ext<clap_plugin_audio_ports_config_t>(*this, CLAP_EXT_AUDIO_PORTS_CONFIG);
}
const clap_plugin_note_ports_t* PluginInstance::note_ports() const noexcept {
    return ext<clap_plugin_note_ports_t>(*this, CLAP_EXT_NOTE_PORTS);
}
const clap_plugin_latency_t* PluginInstance::latency() const noexcept {
    return ext<clap_plugin_latency_t>(*this, CLAP_EXT_LATENCY);
}
const clap_plugin_tail_t* PluginInstance::tail() const noexcept {
    return ext<clap_plugin_tail_t>(*this, CLAP_EXT_TAIL);
}
const clap_plugin_render_t* PluginInstance::render() const noexcept {
    return ext<clap_plugin_render_t>(*this, CLAP_EXT_RENDER);
}
// Asks for the current id first and for the compatibility id only if that gives null. Plug-ins
// that publish the extension under either id are found, and both are read through the same struct.
const clap_plugin_remote_controls_t* PluginInstance::remote_controls() const noexcept {
    const auto* t = ext<clap_plugin_remote_controls_t>(*this, CLAP_EXT_REMOTE_CONTROLS);
    return t != nullptr
               ? t
               : ext<clap_plugin_remote_controls_t>(*this, CLAP_EXT_REMOTE_CONTROLS_COMPAT);
}
const clap_plugin_gui_t* PluginInstance::gui() const noexcept {
    return ext<clap_plugin_gui_t>(*this, CLAP_EXT_GUI);
}
// Same two-step lookup as remote_controls().
const clap_plugin_preset_load_t* PluginInstance::preset_load() const noexcept {
    const auto* t = ext<clap_plugin_preset_load_t>(*this, CLAP_EXT_PRESET_LOAD);
    return t != nullptr ? t : ext<clap_plugin_preset_load_t>(*this, CLAP_EXT_PRESET_LOAD_COMPAT);
}

// ---- Conveniences ----

std::vector<clap_param_info_t> PluginInstance::param_infos() const {
    // An index for which get_info answers false is skipped, so positions here can differ from the
    // plug-in's own. With three parameters and a failure at index 1, the result has two entries
    // and plug-in index 2 sits at position 1.
    std::vector<clap_param_info_t> out;
    const clap_plugin_params_t* p = params();
    if (p == nullptr || p->count == nullptr || p->get_info == nullptr) {
        return out;
    }
    const std::uint32_t count = p->count(plugin_);
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        if (p->get_info(plugin_, i, &info)) {
            out.push_back(info);
        }
    }
    return out;
}

// Enumerates all the parameters on each call and takes the first match, so a duplicate id hides
// the later entry. Fetch param_infos() once when looking up many ids.
std::optional<clap_param_info_t> PluginInstance::param_info(clap_id id) const {
    for (const clap_param_info_t& info : param_infos()) {
        if (info.id == id) {
            return info;
        }
    }
    return std::nullopt;
}

// Nullopt covers both a missing extension and an id the plug-in refuses. The initial 0.0 is not
// returned in either case.
std::optional<double> PluginInstance::param_value(clap_id id) const {
    const clap_plugin_params_t* p = params();
    double value = 0.0;
    if (p == nullptr || p->get_value == nullptr || !p->get_value(plugin_, id, &value)) {
        return std::nullopt;
    }
    return value;
}

// Nullopt means the plug-in offers no text, while an exception means it broke the buffer contract.
// With capacity 4 the buffer has five bytes: "abc" plus NUL passes, four characters without NUL
// throw, and a changed fifth byte throws.
std::optional<std::string> PluginInstance::value_to_text(clap_id id, double value,
                                                         std::uint32_t capacity) const {
    const clap_plugin_params_t* p = params();
    if (p == nullptr || p->value_to_text == nullptr) {
        return std::nullopt;
    }
    // One guard byte past the capacity shows a plug-in that writes beyond it.
    std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\x7f');
    if (!p->value_to_text(plugin_, id, value, buffer.data(), capacity)) {
        return std::nullopt;
    }
    if (buffer[capacity] != '\x7f') {
        throw HostError("value_to_text wrote past the buffer's capacity");
    }
    // The search stops at the capacity and so leaves out the guard byte. As the buffer was filled
    // with a nonzero value, a NUL found here was written by the plug-in. A capacity of 0 finds
    // none and throws.
    const void* nul = std::memchr(buffer.data(), 0, capacity);
    if (nul == nullptr) {
        throw HostError("value_to_text left the buffer without a terminating NUL");
    }
    return std::string(buffer.data(), static_cast<const char*>(nul) - buffer.data());
}

std::optional<double> PluginInstance::text_to_value(clap_id id, const std::string& text) const {
    const clap_plugin_params_t* p = params();
    double value = 0.0;
    if (p == nullptr || p->text_to_value == nullptr ||
        !p->text_to_value(plugin_, id, text.c_str(), &value)) {
        return std::nullopt;
    }
    return value;
}

// True says only that flush was called. The CLAP function returns nothing, so whether the events
// took effect has to be read from the output queue or the parameter values.
bool PluginInstance::flush_params(const InputEventQueue& in, OutputEventQueue* out) {
    const clap_plugin_params_t* p = params();
    if (p == nullptr || p->flush == nullptr) {
        return false;
    }
    p->flush(plugin_, in.list(), (out != nullptr ? out : &own_out_)->list());
    return true;
}

// If the plug-in's save answers false, bytes it has already written are dropped, so the caller
// never gets a partial state.
std::optional<std::vector<std::uint8_t>> PluginInstance::save_state(std::uint64_t max_chunk) {
    const clap_plugin_state_t* s = state();
    if (s == nullptr || s->save == nullptr) {
        return std::nullopt;
    }
    MemoryOutputStream stream(max_chunk);
    if (!s->save(plugin_, stream.stream())) {
        return std::nullopt;
    }
    return stream.bytes();
}

// False stands for a missing state extension as well as for a load the plug-in refused. Call
// state() to tell them apart.
bool PluginInstance::load_state(std::span<const std::uint8_t> bytes, std::uint64_t max_chunk) {
    const clap_plugin_state_t* s = state();
    if (s == nullptr || s->load == nullptr) {
        return false;
    }
    MemoryInputStream stream(bytes, max_chunk);
    return s->load(plugin_, stream.stream());
}

std::vector<clap_audio_port_info_t> PluginInstance::audio_port_infos(bool is_input) const {
    std::vector<clap_audio_port_info_t> out;
    const clap_plugin_audio_ports_t* a = audio_ports();
    if (a == nullptr || a->count == nullptr || a->get == nullptr) {
        return out;
    }
    const std::uint32_t count = a->count(plugin_, is_input);
    // Ports the plug-in fails to describe are left out, as in param_infos(), so the vector can be
    // shorter than count.
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info_t info{};
        if (a->get(plugin_, i, is_input, &info)) {
            out.push_back(info);
        }
    }
    return out;
}

std::vector<clap_audio_ports_config_t> PluginInstance::audio_ports_configs() const {
    std::vector<clap_audio_ports_config_t> out;
    const clap_plugin_audio_ports_config_t* c = audio_ports_config();
    if (c == nullptr || c->count == nullptr || c->get == nullptr) {
        return out;
    }
    const std::uint32_t count = c->count(plugin_);
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_audio_ports_config_t config{};
        if (c->get(plugin_, i, &config)) {
            out.push_back(config);
        }
    }
    return out;
}

// CLAP allows this only while the plug-in is deactivated. Port lists read earlier may no longer
// hold after a successful selection.
bool PluginInstance::select_audio_ports_config(clap_id config_id) {
    const clap_plugin_audio_ports_config_t* c = audio_ports_config();
    return c != nullptr && c->select != nullptr && c->select(plugin_, config_id);
}

std::vector<clap_note_port_info_t> PluginInstance::note_port_infos(bool is_input) const {
    std::vector<clap_note_port_info_t> out;
    const clap_plugin_note_ports_t* n = note_ports();
    if (n == nullptr || n->count == nullptr || n->get == nullptr) {
        return out;
    }
    const std::uint32_t count = n->count(plugin_, is_input);
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_note_port_info_t info{};
        if (n->get(plugin_, i, is_input, &info)) {
            out.push_back(info);
        }
    }
    return out;
}

std::vector<clap_remote_controls_page_t> PluginInstance::remote_control_pages() const {
    std::vector<clap_remote_controls_page_t> out;
    const clap_plugin_remote_controls_t* r = remote_controls();
    if (r == nullptr || r->count == nullptr || r->get == nullptr) {
        return out;
    }
    const std::uint32_t count = r->count(plugin_);
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_remote_controls_page_t page{};
        if (r->get(plugin_, i, &page)) {
            out.push_back(page);
        }
    }
    return out;
}

// Nullopt means the plug-in has no latency extension, which differs from a reported latency of 0.
std::optional<std::uint32_t> PluginInstance::latency_samples() const {
    const clap_plugin_latency_t* l = latency();
    if (l == nullptr || l->get == nullptr) {
        return std::nullopt;
    }
    return l->get(plugin_);
}

std::optional<std::uint32_t> PluginInstance::tail_samples() const {
    const clap_plugin_tail_t* t = tail();
    if (t == nullptr || t->get == nullptr) {
        return std::nullopt;
    }
    return t->get(plugin_);
}

bool PluginInstance::set_render_mode(clap_plugin_render_mode mode) {
    const clap_plugin_render_t* r = render();
    return r != nullptr && r->set != nullptr && r->set(plugin_, mode);
}

// The location and key are passed on as they are, null included. What they must hold depends on
// location_kind.
bool PluginInstance::load_preset(std::uint32_t location_kind, const char* location,
                                 const char* load_key) {
    const clap_plugin_preset_load_t* p = preset_load();
    return p != nullptr && p->from_location != nullptr &&
           p->from_location(plugin_, location_kind, location, load_key);
}

} // namespace veska::host
